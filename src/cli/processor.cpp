#include "cli/processor.h"

#include <algorithm>
#include <system_error>

#include "cli/console.h"
#include "cli/interruption.h"
#include "cli/mark_policy.h"
#include "engine/bom_probe.h"

namespace cli {
namespace {

// A file that another open shuts out is often free a moment later: this run's own probe of the
// same file under another path, a virus scanner, an indexer. Waits about 60 ms in all.
template <typename Attempt, typename IsBusy>
auto retryWhileBusy(Attempt attempt, IsBusy isBusy) {
  auto result = attempt();
  for (int delay = 2; delay <= 32 && isBusy(result); delay *= 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    result = attempt();
  }
  return result;
}

}  // namespace

Processor::Processor(const Options& options) : options_(options) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const int workers = options.jobs > 0 ? options.jobs : static_cast<int>(cores);
  // A process or memory limit (common in containers) may allow fewer threads than asked for:
  // the run goes on with those it has, and with none the printing thread does the work.
  for (int i = 0; i < workers; ++i) {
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
  if (pending_.size() >= kBatch) handOver();
}

void Processor::handOver() {
  if (pending_.empty()) return;
  const std::size_t count = pending_.size();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Pending& file : pending_) {
      Task& task = tasks_.emplace_back();
      task.file = std::move(file.file);
      task.shown = std::move(file.shown);
      task.foundInWalk = file.foundInWalk;
    }
  }
  pending_.clear();
  if (threads_.empty()) return;
  if (count >= threads_.size()) {
    wake_.notify_all();
  } else {
    for (std::size_t i = 0; i < count; ++i) wake_.notify_one();
  }
}

void Processor::fail(platform::PathString shown, std::string reason) {
  handOver();  // in its place among the files
  std::lock_guard<std::mutex> lock(mutex_);
  Task& task = tasks_.emplace_back();
  task.shown = std::move(shown);
  task.reason = std::move(reason);
  task.outcome = Outcome::Failed;
}

void Processor::passOver(platform::PathString shown, std::string reason) {
  if (!options_.verbose) return;
  handOver();
  std::lock_guard<std::mutex> lock(mutex_);
  Task& task = tasks_.emplace_back();
  task.shown = std::move(shown);
  task.reason = std::move(reason);
  task.outcome = Outcome::Skipped;
}

void Processor::print(bool wait) {
  // Called between all the steps of a walk: looking every few milliseconds shows results as
  // soon as anyone can read them, without taking the workers' lock for every file.
  const auto now = std::chrono::steady_clock::now();
  if (!wait && now - lastPrint_ < std::chrono::milliseconds(2)) return;
  lastPrint_ = now;
  handOver();
  for (;;) {
    Task* task = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (printed_ == tasks_.size()) return;
      task = &tasks_[printed_];
      auto ready = [&] {
        const Outcome outcome = task->outcome;
        if (outcome == Outcome::Pending) return false;
        return outcome != Outcome::Duplicate || task->original->outcome != Outcome::Pending;
      };
      if (!ready() && threads_.empty()) {
        // Without workers the files are done here, in order, as they are printed; a call from
        // the event pump of the file in work leaves it to finish first.
        lock.unlock();
        if (workingHere_) return;
        std::vector<Task*> batch;
        if (!takeBatch(batch, false)) return;
        workingHere_ = true;
        processBatch(batch);
        workingHere_ = false;
        continue;
      }
      if (!ready()) {
        if (!wait) return;
        done_.wait(lock, ready);
      }
      ++printed_;
    }
    report(*task);
  }
}

void Processor::finish() {
  handOver();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    closed_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void Processor::work() {
  std::vector<Task*> batch;
  while (takeBatch(batch, true)) processBatch(batch);
}

bool Processor::takeBatch(std::vector<Task*>& batch, bool wait) {
  batch.clear();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (wait) wake_.wait(lock, [&] { return closed_ || next_ < tasks_.size(); });
    while (next_ < tasks_.size() && tasks_[next_].outcome != Outcome::Pending) ++next_;
    if (next_ < tasks_.size()) break;
    if (closed_ || !wait) return false;
  }
  // A share of what waits, so that every worker has some and none comes back for each.
  const std::size_t waiting = tasks_.size() - next_;
  const std::size_t workers = std::max<std::size_t>(1, threads_.size());
  const std::size_t share = std::clamp<std::size_t>(waiting / workers, 1, kBatch / 4);
  for (std::size_t i = 0; i < share; ++i) batch.push_back(&tasks_[next_++]);
  return true;
}

void Processor::processBatch(const std::vector<Task*>& batch) {
  for (Task* task : batch) {
    if (task->outcome == Outcome::Pending) process(*task);
    // A folder is held for as long as a file waits in it, and no longer.
    task->file.folder.reset();
  }
  { std::lock_guard<std::mutex> lock(mutex_); }
  done_.notify_all();
}

bool Processor::claim(Task& task) {
  // The mix spreads its high bits; the shard is taken from them, the bucket from the rest.
  ClaimShard& shard = claimShards_[(mixedIdentity(task.identity) >> 58) % kClaimShards];
  std::lock_guard<std::mutex> lock(shard.mutex);
  const auto [it, claimed] = shard.claims.emplace(task.identity, &task);
  if (!claimed) task.original = it->second;
  return claimed;
}

void Processor::process(Task& task) {
  // Once a stop is asked for, no new file is begun; those in work are finished.
  if (interrupted()) {
    task.outcome = Outcome::Skipped;
    return;
  }
  const platform::LinkPolicy links = task.foundInWalk && !options_.followLinks
                                         ? platform::LinkPolicy::Refuse
                                         : platform::LinkPolicy::Follow;
  bool metARewrite = false;
  const engine::FileProbe probe = retryWhileBusy(
      [&] { return engine::probeFile(task.file, links); },
      [&](const engine::FileProbe& probe) {
        const bool busy = probe.error && probe.error->busy;
        metARewrite = metARewrite || (busy && platform::kBusyReaderMeansRewrite);
        return busy;
      });
  if (probe.error) {
    // A link met in a walk is passed over, as the walk passes over links to folders.
    if (probe.error->isLink && task.foundInWalk) {
      task.reason = "a link, not followed";
      task.outcome = Outcome::Skipped;
      return;
    }
    // The probe also fails while another task of this run rewrites the same file under
    // another path; that is no failure, and only the file's identity can tell.
    platform::SystemError ignored;
    if (const auto identity =
            platform::sharedFileSystem().IdentityOfAt(task.file, links, ignored)) {
      task.identity = *identity;
      task.identified = true;
      if (!claim(task)) {
        task.outcome = Outcome::Duplicate;
        return;
      }
    }
    task.reason = probe.error->message;
    task.outcome = Outcome::Failed;
    return;
  }
  task.identity = probe.identity;
  task.identified = true;
  if (!claim(task)) {
    task.outcome = Outcome::Duplicate;
    return;
  }
  if (decidesPerFile(options_)) {
    const MarkWork work = workOnMark(options_, task.file, links, probe, metARewrite);
    static constexpr Outcome kOutcomes[] = {Outcome::Unmarked, Outcome::Marked, Outcome::Changed,
                                            Outcome::NotText, Outcome::Failed};
    task.reason = work.reason;
    task.wideMark = work.wideMark;
    task.outcome = kOutcomes[static_cast<int>(work.result)];
    return;
  }
  if (!engine::isBOM(probe.bytes)) {
    task.reason = whyUnchanged(probe, false);
    task.wideMark = probe.wideMark;
    task.outcome = Outcome::Unmarked;
    return;
  }
  if (options_.check) {
    task.outcome = Outcome::Marked;
    return;
  }
  // What it shows now is what another program's rewrite left, not what was there when this
  // run came to it: a second run at once would take a second mark.
  if (metARewrite) {
    task.reason = "being rewritten by another program when it was found";
    task.outcome = Outcome::Failed;
    return;
  }
  engine::StripOptions strip;
  strip.links = links;
  strip.keepModificationTime = options_.keepDate;
  // The file rewritten must be the file probed, as it was then: under a name that another
  // program has since given to another file, or after another program (or another run) has
  // changed it, the mark that decides is not the one that was found.
  strip.expected = probe.state;
  const engine::StripResult result = retryWhileBusy(
      [&] { return engine::stripFileBOM(task.file, strip); },
      [](const engine::StripResult& result) {
        return result.outcome == engine::StripOutcome::Failed && !result.rewritten &&
               result.error.busy;
      });
  switch (result.outcome) {
    case engine::StripOutcome::Stripped:
      task.outcome = Outcome::Changed;
      return;
    case engine::StripOutcome::NotMarked:
      // Another program took the mark off since the probe: the file is as it should be.
      task.reason = "no mark";
      task.outcome = Outcome::Unmarked;
      return;
    case engine::StripOutcome::Failed:
      task.reason = result.rewritten
                        ? "rewritten, but the modification time could not be kept: " +
                              result.error.message
                        : result.error.message;
      task.outcome = Outcome::Failed;
      return;
  }
}

void Processor::report(const Task& task) {
  const Task& handled = task.outcome == Outcome::Duplicate ? *task.original : task;
  auto unchanged = [&](const std::string& why) {
    if (options_.verbose && !why.empty()) {
      writeErr(shownName(utf8(task.shown), Stream::Err) + ": unchanged: " + why + "\n");
    }
  };
  if (handled.identified && !reported_.insert(handled.identity).second) {
    return unchanged(handled.shown != task.shown ? "reached before, as " + utf8(handled.shown)
                                                 : std::string("reached before"));
  }
  const char end = options_.nullSeparated ? '\0' : '\n';
  // A NUL-separated list is for programs, and stays byte for byte what the file system has.
  const auto shownOut = [&] {
    return options_.nullSeparated ? utf8(task.shown) : shownName(utf8(task.shown), Stream::Out);
  };
  if (handled.wideMark != nullptr) ++wide;
  switch (handled.outcome.load()) {
    case Outcome::NotText:
      ++seen;
      if (handled.wideMark == nullptr) ++notText;
      if (!options_.quiet) {
        writeErr("bomcut-cli: " + shownName(utf8(task.shown), Stream::Err) + ": " +
                 engine::kNotUtf8Text +
                 (handled.wideMark != nullptr
                      ? std::string(" (it begins with a ") + handled.wideMark + " mark)"
                      : std::string()) +
                 "\n");
      }
      break;
    case Outcome::Skipped:
      unchanged(handled.reason);
      break;
    case Outcome::Changed:
      ++seen;
      ++changed;
      if (!options_.quiet) writeOut(shownOut() + end);
      break;
    case Outcome::Marked:
      ++seen;
      ++found;
      if (!options_.quiet) {
        writeOut(shownOut() + (handled.reason.empty() ? "" : ": " + handled.reason) + end);
      }
      break;
    case Outcome::Failed:
      ++seen;
      ++failed;
      writeErr("bomcut-cli: " + shownName(utf8(task.shown), Stream::Err) + ": " + handled.reason +
               "\n");
      break;
    case Outcome::Unmarked:
      ++seen;
      unchanged(handled.reason);
      break;
    default:
      break;
  }
}

}  // namespace cli
