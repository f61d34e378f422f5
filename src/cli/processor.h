#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "cli/editorconfig.h"
#include "cli/identity_claims.h"
#include "cli/mark_policy.h"
#include "cli/options.h"
#include "cli/ordered_queue.h"
#include "cli/report.h"
#include "platform/file_system.h"

namespace cli {

// Probes and, unless only checking, rewrites the files handed to it, several at a time; the
// results are printed in the order the files were handed in. A file reached under several
// paths is handled once, and shown under the first of them. What it keeps for the whole run is
// each file's identity; a file's path and the rest of its task go once its line is printed.
class Processor {
 public:
  // Every file is probed and rewritten on fileSystem.
  Processor(platform::FileSystemObject& fileSystem, const Options& options);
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

  const RunCounts& counts() const { return reporter_.counts(); }

 private:
  static constexpr std::size_t kBatch = 64;
  // Tasks handed over and not yet printed, at most: beyond them the walk waits for the
  // workers, so that a tree of millions of files is never held in memory at once.
  static constexpr std::size_t kMostUnprinted = 16384;

  // Moves the files added since the last hand-over to the queue.
  void handOver();
  // Starts the workers with the first file; later, one more while the probes wait.
  void startWorkers();
  void work();
  void processBatch(const std::vector<Task*>& batch);
  // Works on the file and publishes the outcome, the last it does with the task.
  void process(Task& task);
  Outcome decide(Task& task, const platform::FileLocation& file);
  Outcome outcomeOf(Task& task, const MarkWork& work);
  void noteProbe(std::chrono::steady_clock::time_point start);
  // Prints the lines that are ready, in order, and waits for more while more than mostLeft
  // are not printed.
  void printSome(std::size_t mostLeft);

  platform::FileSystemObject& fileSystem_;
  const Options& options_;
  std::unique_ptr<Declarations> declarations_;  // with --editorconfig
  std::vector<OrderedQueue::NewFile> pending_;  // the adding thread's own, not yet handed over
  std::chrono::steady_clock::time_point lastPrint_;
  IdentityClaims claims_;
  Reporter reporter_;
  std::vector<std::thread> threads_;
  OrderedQueue queue_;
  bool workersStarted_ = false;
  std::atomic<std::int64_t> typicalProbe_{0};  // nanoseconds, a running mean
  std::atomic<bool> probesWait_{false};        // on the file system: one more worker wanted
  bool finished_ = false;
  bool workingHere_ = false;  // the printing thread does a batch itself (no workers)
};

}  // namespace cli
