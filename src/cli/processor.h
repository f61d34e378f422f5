#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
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
// paths is handled once, and shown under the first of them.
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
    const Task* original = nullptr;  // with Duplicate: the task that handles the file
  };

  struct Pending {
    platform::FileLocation file;
    platform::PathString shown;
    bool foundInWalk;
  };
  static constexpr std::size_t kBatch = 64;

  // Moves the files added since the last hand-over to the workers.
  void handOver();
  void work();
  // Takes the next batch of tasks; false once there is nothing more to do.
  bool takeBatch(std::vector<Task*>& batch, bool wait);
  void processBatch(const std::vector<Task*>& batch);
  void process(Task& task);
  // False when another task has the file already; this one then becomes its duplicate.
  bool claim(Task& task);
  void report(const Task& task);

  const Options& options_;
  std::vector<Pending> pending_;  // the adding thread's own, not yet handed over
  std::chrono::steady_clock::time_point lastPrint_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Task> tasks_;  // a deque: tasks keep their place in memory as more are added
  std::size_t next_ = 0, printed_ = 0;
  bool closed_ = false;
  std::vector<std::thread> threads_;
  bool workingHere_ = false;  // the printing thread does a batch itself (no workers)

  // Every worker claims every file it probes: one lock for all of them would have them queue.
  struct ClaimShard {
    std::mutex mutex;
    std::unordered_map<platform::FileIdentity, const Task*, FileIdentityHash> claims;
  };
  static constexpr std::size_t kClaimShards = 64;
  ClaimShard claimShards_[kClaimShards];
  // Touched by the printing thread only.
  std::unordered_set<platform::FileIdentity, FileIdentityHash> reported_;
};

}  // namespace cli
