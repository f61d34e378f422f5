#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/bom_probe.h"
#include "engine/wake_one.h"
#include "platform/file_system.h"

namespace tools {

// The window's probes as they were before its walk ran ahead of it (search/probed_search.h),
// kept for the benchmarks that measure the two side by side. Probes, on threads of its own, the
// files that a walk is about to offer, so that the walk's thread finds each answer ready when it
// comes to the file. The answers are probeFoundFile's, only taken a little earlier; the walk
// still asks in its own order, one file at a time. One thread (the walk's) expects and asks; the
// object is not to be shared beyond that.
class ProbeAhead {
 public:
  // threads 0: one per core, up to eight, and more while the probes spend their time waiting
  // for the file system rather than working (a share answers each question a round trip
  // later), up to kMostThreads. A count given is kept as it is.
  // Every file is probed on fileSystem.
  explicit ProbeAhead(platform::FileSystemObject& fileSystem, unsigned threads = 0);
  ~ProbeAhead();
  ProbeAhead(const ProbeAhead&) = delete;
  ProbeAhead& operator=(const ProbeAhead&) = delete;

  static constexpr unsigned kMostThreads = 64;

  // A file that will be asked about soon, in the order the questions will come; one found in a
  // walk is opened through the folder it was found in.
  void expect(platform::FileLocation file);
  void expect(const platform::PathString& path) { expect(platform::FileLocation(path)); }
  // probeFoundFile(file), from the probe started when the file was expected (waiting for it if
  // need be); a file not expected is probed here and now. Files expected before it and never
  // asked about are dropped.
  engine::FileProbe probe(const platform::FileLocation& file);
  // Whether that probe found the mark.
  bool hasFileBOM(const platform::FileLocation& file);
  bool hasFileBOM(const platform::PathString& path) {
    return hasFileBOM(platform::FileLocation(path));
  }
  // Drops every answer not asked for, as when a walk stops.
  void clear();
  // How many of the files asked about since the last call were kept online only, and so were
  // passed over unopened; the count starts again from nothing.
  std::size_t takeOnlineOnly() { return std::exchange(onlineOnly_, 0); }

  // How many threads probe now (for the benchmarks).
  unsigned threads();

 private:
  enum State : int { Waiting, Running, Done, Dropped };
  struct Probe {
    platform::FileLocation file;
    std::atomic<int> state{Waiting};
    engine::FileProbe result;  // written before the state becomes Done
  };

  static constexpr std::size_t kWorthWaking = 4;
  static constexpr std::size_t kMostTakenAtOnce = 4;

  engine::FileProbe answer(const platform::FileLocation& file);
  void work();
  // With the lock held: one more worker, when the probes wait on the file system and there is
  // work that no worker is free for.
  void growIfWaiting();
  static void drop(Probe& probe);

  platform::FileSystemObject& fileSystem_;
  std::deque<std::shared_ptr<Probe>> expected_;  // the asking thread's own, in asking order
  std::size_t onlineOnly_ = 0;                   // the asking thread's own too
  std::mutex doneMutex_;
  std::condition_variable done_;  // a probe that the asking thread waits for is done

  std::mutex mutex_;
  engine::WakeOne sleepers_;
  std::deque<std::shared_ptr<Probe>> waiting_;  // for the workers, in asking order
  bool closing_ = false;
  bool grows_ = false;
  std::atomic<std::size_t> waitingCount_{0};  // waiting_.size(), to be looked at without the lock
  std::atomic<unsigned> spinning_{0};         // workers looking for work before they sleep
  std::vector<std::thread> threads_;
  // How long a probe takes, typically, in nanoseconds: the workers' running mean.
  std::atomic<std::int64_t> typicalProbe_{0};
  // The probes wait on the file system far longer than they work.
  bool slow() const;
};

}  // namespace tools
