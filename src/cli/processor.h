#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/options.h"
#include "platform/file_system.h"

namespace cli {

// 64 bits whatever the size of size_t: the claims' shards are chosen by the top bits.
inline std::uint64_t mixedIdentity(const platform::FileIdentity& identity) {
  return identity.index * 0x9E3779B97F4A7C15ull ^ identity.volume;
}

struct FileIdentityHash {
  std::size_t operator()(const platform::FileIdentity& identity) const {
    return std::hash<std::uint64_t>()(mixedIdentity(identity));
  }
};

// Probes and, unless only checking, rewrites the files handed to it, several at a time; the
// results are printed in the order the files were handed in. A file reached under several
// paths is handled once, and shown under the first of them. What it keeps for the whole run is
// each file's identity; a file's path and the rest of its task go once its line is printed.
class Processor {
 public:
  explicit Processor(const Options& options);
  ~Processor();
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  // A file to handle: `file` as the file system has it, `shown` as the user gave it. A file
  // found by walking a folder is never reached through a link unless the options say so.
  void add(platform::FileLocation file, platform::PathString shown, bool foundInWalk);
  // A failure that needs no work, reported in its place among the files.
  void fail(platform::PathString shown, std::string reason);
  // A file passed over before any work, said in its place with --verbose.
  void passOver(platform::PathString shown, std::string reason);

  // Prints every result that is ready, in order; with wait, every result.
  void print(bool wait);
  // Lets the workers end once every file handed in is done.
  void finish();

  long changed = 0, found = 0, failed = 0, seen = 0;
  long wide = 0;     // beginning with a UTF-16 or UTF-32 mark
  long notText = 0;  // to get the mark, but not UTF-8 text (and not among wide)

 private:
  enum class Outcome { Pending, Unmarked, Marked, Changed, Failed, Skipped, Duplicate, NotText };

  struct Task {
    platform::FileLocation file;
    platform::PathString shown;
    bool foundInWalk = false;
    std::atomic<Outcome> outcome{Outcome::Pending};
    std::string reason;  // why it failed; why it was left unchanged, for --verbose
    const char* wideMark = nullptr;
    bool identified = false;
    platform::FileIdentity identity;
  };

  struct Pending {
    platform::FileLocation file;
    platform::PathString shown;
    bool foundInWalk;
  };
  static constexpr std::size_t kBatch = 64;
  // Tasks handed over and not yet printed, at most: beyond them the walk waits for the
  // workers, so that a tree of millions of files is never held in memory at once.
  static constexpr std::size_t kMostUnprinted = 16384;

  // Who handles a file, by its identity, for the whole run. Slots in open addressing: a
  // hash table of nodes would cost several times the identity itself for each file.
  class Claims {
   public:
    // True when `task` is the first to come to the file, which is then its own.
    bool claim(const platform::FileIdentity& identity, const Task* task);
    // Whether the file was reported already; marks it reported, after which its task may go.
    // The printing thread's.
    bool reported(const platform::FileIdentity& identity);
    // The task that has the file; nothing once the file is reported.
    const Task* owner(const platform::FileIdentity& identity);

   private:
    struct Slot {
      platform::FileIdentity identity;
      std::uintptr_t task = 0;  // the task's address, and 1 once the file is reported
    };
    Slot* find(const platform::FileIdentity& identity, std::uint64_t mixed);
    void grow();
    std::mutex mutex_;
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
  };

  // Moves the files added since the last hand-over to the workers.
  void handOver();
  void work();
  // Takes the next batch of tasks; false once there is nothing more to do.
  bool takeBatch(std::vector<Task*>& batch, bool wait);
  void processBatch(const std::vector<Task*>& batch);
  void process(Task& task);
  // False when another task has the file already; this one then becomes its duplicate.
  bool claim(Task& task);
  Claims& claimsOf(const platform::FileIdentity& identity);
  // Whether the task's line can be printed now.
  bool ready(const Task& task);
  // Prints the lines that are ready, in order, and waits for more while more than mostLeft
  // are not printed.
  void printSome(std::size_t mostLeft);
  void report(const Task& task);

  const Options& options_;
  std::vector<Pending> pending_;  // the adding thread's own, not yet handed over
  std::chrono::steady_clock::time_point lastPrint_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  // Tasks from number first_ on (a deque: tasks keep their place in memory as more are added
  // and as printed ones go); next_ and printed_ count from the run's first task.
  std::deque<Task> tasks_;
  std::size_t first_ = 0, next_ = 0, printed_ = 0;
  bool closed_ = false;
  std::size_t idle_ = 0;  // workers waiting for work
  bool waking_ = false;   // one of them has been woken and is not up yet
  std::vector<std::thread> threads_;
  bool workingHere_ = false;  // the printing thread does a batch itself (no workers)

  // Every worker claims every file it probes: one lock for all of them would have them queue.
  static constexpr std::size_t kClaimShards = 64;
  Claims claims_[kClaimShards];
};

}  // namespace cli
