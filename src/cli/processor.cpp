#include "cli/processor.h"

#include "cli/console.h"
#include "cli/interruption.h"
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
  for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

Processor::~Processor() { finish(); }

void Processor::add(platform::PathString path, platform::PathString shown, bool foundInWalk) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Task& task = tasks_.emplace_back();
    task.path = std::move(path);
    task.shown = std::move(shown);
    task.foundInWalk = foundInWalk;
  }
  wake_.notify_one();
}

void Processor::fail(platform::PathString shown, std::string reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  Task& task = tasks_.emplace_back();
  task.shown = std::move(shown);
  task.reason = std::move(reason);
  task.outcome = Outcome::Failed;
}

void Processor::print(bool wait) {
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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    closed_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void Processor::work() {
  for (;;) {
    Task* task = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return closed_ || next_ < tasks_.size(); });
      while (next_ < tasks_.size() && tasks_[next_].outcome != Outcome::Pending) ++next_;
      if (next_ >= tasks_.size()) {
        if (closed_) return;
        continue;
      }
      task = &tasks_[next_++];
    }
    process(*task);
    { std::lock_guard<std::mutex> lock(mutex_); }
    done_.notify_all();
  }
}

bool Processor::claim(Task& task) {
  std::lock_guard<std::mutex> lock(claimsMutex_);
  const auto [it, claimed] = claims_.emplace(task.identity, &task);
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
  const engine::FileProbe probe = retryWhileBusy(
      [&] { return engine::probeFile(task.path, links); },
      [](const engine::FileProbe& probe) { return probe.error && probe.error->busy; });
  if (probe.error) {
    // A link met in a walk is passed over, as the walk passes over links to folders.
    if (probe.error->isLink && task.foundInWalk) {
      task.outcome = Outcome::Skipped;
      return;
    }
    // The probe also fails while another task of this run rewrites the same file under
    // another path; that is no failure, and only the file's identity can tell.
    platform::SystemError ignored;
    if (const auto identity = platform::sharedFileSystem().IdentityOf(task.path, links, ignored)) {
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
  if (!engine::isBOM(probe.bytes)) {
    task.outcome = Outcome::Unmarked;
    return;
  }
  if (options_.check) {
    task.outcome = Outcome::Marked;
    return;
  }
  engine::StripOptions strip;
  strip.links = links;
  strip.keepModificationTime = options_.keepDate;
  const engine::StripResult result = retryWhileBusy(
      [&] { return engine::stripFileBOM(task.path, strip); },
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
  if (handled.identified && !reported_.insert(handled.identity).second) return;
  const char end = options_.nullSeparated ? '\0' : '\n';
  switch (handled.outcome.load()) {
    case Outcome::Changed:
      ++seen;
      ++changed;
      if (!options_.quiet) writeOut(utf8(task.shown) + end);
      break;
    case Outcome::Marked:
      ++seen;
      ++found;
      if (!options_.quiet) writeOut(utf8(task.shown) + end);
      break;
    case Outcome::Failed:
      ++seen;
      ++failed;
      writeErr("bomcut-cli: " + utf8(task.shown) + ": " + handled.reason + "\n");
      break;
    case Outcome::Unmarked:
      ++seen;
      break;
    default:
      break;
  }
}

}  // namespace cli
