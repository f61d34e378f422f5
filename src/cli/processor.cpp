#include "cli/processor.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "cli/interruption.h"
#include "cli/mark_policy.h"
#include "cli/retry.h"
#include "engine/bom_probe.h"

namespace cli {
namespace {

// Without --jobs: workers to begin with, as many as the window's search probes on. Every open
// and close of a process takes one lock of the kernel's, and on a disk whose files are cached
// more probes at once only wait at it (at 100,000 small files on 15 cores, 6 to 8 workers took
// 0.7-0.9x the time of 15 on a lightly loaded machine; on a busy one, about the same).
constexpr std::size_t kFirstWorkers = 8;
// And the most: one more is started whenever the probes wait on the file system (a share),
// for as long as files wait for a worker.
constexpr std::size_t kMostWorkers = 64;
// A probe of a cached local file takes microseconds; one that takes this long spent nearly all
// of it waiting, and another worker would have waited beside it.
constexpr std::chrono::nanoseconds kWaitingProbe = std::chrono::microseconds(300);

std::size_t workersWanted(const Options& options) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return options.jobs > 0 ? static_cast<std::size_t>(options.jobs)
                          : std::min<std::size_t>(cores, kFirstWorkers);
}

}  // namespace

Processor::Processor(platform::FileSystemObject& fileSystem, const Options& options)
    : fileSystem_(fileSystem),
      options_(options),
      declarations_(options.editorconfig ? std::make_unique<Declarations>(fileSystem) : nullptr),
      reporter_(options, claims_),
      queue_(claims_, workersWanted(options)) {}

void Processor::startWorkers() {
  // Only once there is a file to work on: a run that finds none (a hook's, on a commit
  // without text) starts no thread at all.
  if (workersStarted_) {
    if (!probesWait_.exchange(false, std::memory_order_relaxed) || options_.jobs > 0) return;
    if (threads_.size() >= kMostWorkers || threads_.size() == 0 || !queue_.waiting()) return;
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // A limit on threads: the work goes on with those there are.
    }
    return;
  }
  workersStarted_ = true;
  // A process or memory limit (common in containers) may allow fewer threads than asked for:
  // the run goes on with those it has, and with none the printing thread does the work.
  for (std::size_t i = 0; i < workersWanted(options_); ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

Processor::~Processor() { finish(); }

void Processor::add(platform::FileLocation file, platform::PathString shown, bool foundInWalk) {
  pending_.push_back({std::move(file), std::move(shown), foundInWalk});
  // A walk offers files faster than a worker wakes: handing them over in batches spares a
  // lock and a wake-up per file.
  if (pending_.size() < kBatch) return;
  handOver();
  if (queue_.unprinted() > kMostUnprinted) printSome(kMostUnprinted / 2);
}

void Processor::handOver() {
  if (pending_.empty()) return;
  startWorkers();
  queue_.add(pending_);
}

void Processor::fail(platform::PathString shown, std::string reason) {
  handOver();  // in its place among the files
  queue_.addFinished(std::move(shown), std::move(reason), Outcome::Failed);
}

void Processor::passOver(platform::PathString shown, std::string reason) {
  if (!options_.verbose) return;
  handOver();
  queue_.addFinished(std::move(shown), std::move(reason), Outcome::Skipped);
}

void Processor::print(bool wait) {
  // Called between all the steps of a walk: looking every few milliseconds shows results as
  // soon as anyone can read them, without taking the workers' lock for every file.
  const auto now = std::chrono::steady_clock::now();
  if (!wait && now - lastPrint_ < std::chrono::milliseconds(2)) return;
  lastPrint_ = now;
  handOver();
  printSome(wait ? 0 : static_cast<std::size_t>(-1));
}

void Processor::printSome(std::size_t mostLeft) {
  std::vector<const Task*> run;
  std::vector<Task*> batch;
  for (;;) {
    // Without workers the files are done here, in order, as they are printed.
    const auto printing =
        queue_.ready(run, threads_.empty() ? static_cast<std::size_t>(-1) : mostLeft);
    for (const Task* task : run) reporter_.report(*task);
    if (printing == OrderedQueue::Printing::AllPrinted) return;
    if (printing == OrderedQueue::Printing::NotReady) {
      // A call from the event pump of the file in work leaves it to finish first.
      if (!threads_.empty() || workingHere_) return;
      if (!queue_.take(batch, false)) return;
      workingHere_ = true;
      processBatch(batch);
      workingHere_ = false;
    }
  }
}

void Processor::finish() {
  handOver();
  if (finished_) return;
  finished_ = true;
  queue_.close();
  for (auto& thread : threads_) thread.join();
}

void Processor::work() {
  std::vector<Task*> batch;
  while (queue_.take(batch, true)) processBatch(batch);
}

void Processor::processBatch(const std::vector<Task*>& batch) {
  // Each task is the printing thread's once process() returns: not touched here again.
  for (Task* task : batch) process(*task);
  queue_.published();
}

void Processor::process(Task& task) {
  Outcome outcome;
  {
    // A folder is held for as long as a file waits in it, and no longer: given back here,
    // before the outcome, after which the task may be destroyed at any moment.
    const platform::FileLocation file = std::exchange(task.file, {});
    try {
      outcome = decide(task, file);
    } catch (const std::bad_alloc&) {
      // On a worker nothing above would catch it: the file fails, and with it the run.
      task.reason = "out of memory";
      outcome = Outcome::Failed;
    }
  }
  task.outcome.store(outcome);
}

Outcome Processor::decide(Task& task, const platform::FileLocation& file) {
  // Once a stop is asked for, no new file is begun; those in work are finished.
  if (interrupted()) return Outcome::Skipped;
  const platform::LinkPolicy links = task.foundInWalk && !options_.followLinks
                                         ? platform::LinkPolicy::Refuse
                                         : platform::LinkPolicy::Follow;
  if (!options_.check && !options_.add && !options_.editorconfig &&
      fileSystem_.UnwrittenOpensGoUnseen()) {
    const auto start = std::chrono::steady_clock::now();
    const UnprobedStrip strip = stripUnprobed(fileSystem_, options_, file, links,
                                              [&](const platform::FileIdentity& identity) {
                                                noteProbe(start);
                                                task.identity = identity;
                                                task.identified = true;
                                                return claims_.claim(task.identity, &task);
                                              });
    if (strip.duplicate) return Outcome::Duplicate;
    if (!strip.probeInstead) return outcomeOf(task, strip.work);
  }
  bool metARewrite = false;
  // Only checking, the probe needs the file's identity and bytes, not how it stands.
  const auto start = std::chrono::steady_clock::now();
  const engine::FileProbe probe =
      retryWhileBusy([&] { return engine::probeFile(fileSystem_, file, links, !options_.check); },
                     [&](const engine::FileProbe& probe) {
                       const bool busy = probe.error && probe.error->busy;
                       metARewrite = metARewrite || (busy && platform::kBusyReaderMeansRewrite);
                       return busy;
                     });
  noteProbe(start);
  if (probe.error) {
    // A link met in a walk is passed over, as the walk passes over links to folders.
    if (probe.error->isLink && task.foundInWalk) {
      task.reason = "a link, not followed";
      return Outcome::Skipped;
    }
    // The probe also fails while another task of this run rewrites the same file under
    // another path; that is no failure, and only the file's identity can tell.
    platform::SystemError ignored;
    if (const auto identity = fileSystem_.IdentityOfAt(file, links, ignored)) {
      task.identity = *identity;
      task.identified = true;
      if (!claims_.claim(task.identity, &task)) return Outcome::Duplicate;
    }
    task.reason = probe.error->message;
    return Outcome::Failed;
  }
  task.identity = probe.identity;
  task.identified = true;
  if (!claims_.claim(task.identity, &task)) return Outcome::Duplicate;
  return outcomeOf(task, workOnMark(fileSystem_, options_, declarations_.get(), file, links, probe,
                                    metARewrite));
}

Outcome Processor::outcomeOf(Task& task, const MarkWork& work) {
  static constexpr Outcome kOutcomes[] = {Outcome::Unmarked, Outcome::Marked, Outcome::Changed,
                                          Outcome::NotText, Outcome::Failed};
  task.reason = work.reason;
  task.wideMark = work.wideMark;
  return kOutcomes[static_cast<int>(work.result)];
}

void Processor::noteProbe(std::chrono::steady_clock::time_point start) {
  // A running mean of the last few dozen probes (or opens, for a plain strip): one held up by
  // a busy machine changes nothing, and a share is known within a few files.
  const std::int64_t took =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count();
  const std::int64_t mean = typicalProbe_.load(std::memory_order_relaxed);
  typicalProbe_.store(mean + (took - mean) / 16, std::memory_order_relaxed);
  if (mean > kWaitingProbe.count()) probesWait_.store(true, std::memory_order_relaxed);
}

}  // namespace cli
