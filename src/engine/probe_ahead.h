#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/path.h"

namespace engine {

// Probes, on threads of its own, the files that a walk is about to offer, so that the walk's
// thread finds each answer ready when it comes to the file. The answers are hasFileBOM's, only
// taken a little earlier; the walk still asks in its own order, one file at a time. One thread
// (the walk's) expects and asks; the object is not to be shared beyond that.
class ProbeAhead {
 public:
  // threads 0: one per core, up to eight.
  explicit ProbeAhead(unsigned threads = 0);
  ~ProbeAhead();
  ProbeAhead(const ProbeAhead&) = delete;
  ProbeAhead& operator=(const ProbeAhead&) = delete;

  // A file that will be asked about soon, in the order the questions will come.
  void expect(platform::PathString path);
  // hasFileBOM(path), from the probe started when the path was expected (waiting for it if need
  // be); a path not expected is probed here and now. Files expected before it and never asked
  // about are dropped.
  bool hasFileBOM(const platform::PathString& path);
  // Drops every answer not asked for, as when a walk stops.
  void clear();

 private:
  enum State : int { Waiting, Running, Done, Dropped };
  struct Probe {
    platform::PathString path;
    std::atomic<int> state{Waiting};
    bool marked = false;  // written before the state becomes Done
  };

  static constexpr std::size_t kWorthWaking = 4;
  static constexpr std::size_t kTakenAtOnce = 4;

  void work();
  static void drop(Probe& probe);

  std::deque<std::shared_ptr<Probe>> expected_;  // the asking thread's own, in asking order
  std::mutex doneMutex_;
  std::condition_variable done_;  // a probe that the asking thread waits for is done

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Probe>> waiting_;  // for the workers
  bool closing_ = false;
  unsigned sleeping_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace engine
