#include "cli/processor.h"

#include <algorithm>
#include <system_error>

#include "cli/console.h"
#include "cli/interruption.h"
#include "cli/mark_policy.h"
#include "cli/retry.h"
#include "engine/bom_probe.h"

namespace cli {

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
  if (pending_.size() < kBatch) return;
  handOver();
  bool full = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    full = first_ + tasks_.size() - printed_ > kMostUnprinted;
  }
  if (full) printSome(kMostUnprinted / 2);
}

void Processor::handOver() {
  if (pending_.empty()) return;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Pending& file : pending_) {
      Task& task = tasks_.emplace_back();
      task.file = std::move(file.file);
      task.shown = std::move(file.shown);
      task.foundInWalk = file.foundInWalk;
    }
    // One worker woken at a time, and it wakes the next while there is more than it takes:
    // the walk, which everything waits for, pays for one wake-up at most.
    wake = idle_ > 0 && !waking_;
    if (wake) waking_ = true;
  }
  pending_.clear();
  if (wake) wake_.notify_one();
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

bool Processor::ready(const Task& task) {
  const Outcome outcome = task.outcome;
  if (outcome == Outcome::Pending) return false;
  if (outcome != Outcome::Duplicate) return true;
  // Reported already (and then never printed again), or waiting for the task that has it.
  const Task* owner = claimsOf(task.identity).owner(task.identity);
  return owner == nullptr || owner->outcome != Outcome::Pending;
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
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The lines printed on the last round are done with, and so are their tasks.
      for (; first_ < printed_; ++first_) tasks_.pop_front();
      const std::size_t total = first_ + tasks_.size();
      if (printed_ == total) return;
      Task& task = tasks_[printed_ - first_];
      if (!ready(task)) {
        if (threads_.empty()) {
          // Without workers the files are done here, in order, as they are printed; a call
          // from the event pump of the file in work leaves it to finish first.
          lock.unlock();
          if (workingHere_) return;
          std::vector<Task*> batch;
          if (!takeBatch(batch, false)) return;
          workingHere_ = true;
          processBatch(batch);
          workingHere_ = false;
          continue;
        }
        if (total - printed_ <= mostLeft) return;
        done_.wait(lock, [&] { return ready(task); });
      }
      // Every line that is ready in a row, under one look at the lock.
      while (printed_ < total && ready(tasks_[printed_ - first_])) {
        run.push_back(&tasks_[printed_++ - first_]);
      }
    }
    for (const Task* task : run) report(*task);
    run.clear();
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
    while (wait && !closed_ && next_ >= first_ + tasks_.size()) {
      ++idle_;
      wake_.wait(lock);
      --idle_;
      waking_ = false;  // whoever was woken is up, whether or not work is left for it
    }
    next_ = std::max(next_, first_);  // the tasks printed and gone were done
    while (next_ < first_ + tasks_.size() && tasks_[next_ - first_].outcome != Outcome::Pending) {
      ++next_;
    }
    if (next_ < first_ + tasks_.size()) break;
    if (closed_ || !wait) return false;
  }
  // A share of what waits, so that every worker has some and none comes back for each.
  const std::size_t waiting = first_ + tasks_.size() - next_;
  const std::size_t workers = std::max<std::size_t>(1, threads_.size());
  const std::size_t share = std::clamp<std::size_t>(waiting / workers, 1, kBatch / 4);
  for (std::size_t i = 0; i < share; ++i) batch.push_back(&tasks_[next_++ - first_]);
  const bool wakeNext = wait && idle_ > 0 && !waking_ && next_ < first_ + tasks_.size();
  if (wakeNext) waking_ = true;
  lock.unlock();
  if (wakeNext) wake_.notify_one();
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

Processor::Claims& Processor::claimsOf(const platform::FileIdentity& identity) {
  // The mix spreads its high bits; the shard is taken from them, the slot from the rest.
  return claims_[(mixedIdentity(identity) >> 58) % kClaimShards];
}

bool Processor::claim(Task& task) { return claimsOf(task.identity).claim(task.identity, &task); }

Processor::Claims::Slot* Processor::Claims::find(const platform::FileIdentity& identity,
                                                 std::uint64_t mixed) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(mixed) & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.task == 0 || slot.identity == identity) return &slot;
  }
}

void Processor::Claims::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  for (const Slot& slot : old) {
    if (slot.task != 0) *find(slot.identity, mixedIdentity(slot.identity)) = slot;
  }
}

bool Processor::Claims::claim(const platform::FileIdentity& identity, const Task* task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if ((used_ + 1) * 4 > slots_.size() * 3) grow();
  Slot* slot = find(identity, mixedIdentity(identity));
  if (slot->task != 0) return false;
  slot->identity = identity;
  slot->task = reinterpret_cast<std::uintptr_t>(task);
  ++used_;
  return true;
}

const Processor::Task* Processor::Claims::owner(const platform::FileIdentity& identity) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (slots_.empty()) return nullptr;
  const Slot* slot = find(identity, mixedIdentity(identity));
  if (slot->task == 0 || (slot->task & 1) != 0) return nullptr;
  return reinterpret_cast<const Task*>(slot->task);
}

bool Processor::Claims::reported(const platform::FileIdentity& identity) {
  std::lock_guard<std::mutex> lock(mutex_);
  if ((used_ + 1) * 4 > slots_.size() * 3) grow();
  Slot* slot = find(identity, mixedIdentity(identity));
  if (slot->task == 0) {
    slot->identity = identity;
    ++used_;
  }
  const bool already = (slot->task & 1) != 0;
  // The task may go once it is printed: from here on only the mark is kept.
  slot->task = 1;
  return already;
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
  // Only checking, the probe needs the file's identity and bytes, not how it stands.
  const engine::FileProbe probe = retryWhileBusy(
      [&] {
        return engine::probeFile(platform::sharedFileSystem(), task.file, links, !options_.check);
      },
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
      [&] { return engine::stripFileBOM(platform::sharedFileSystem(), task.file, strip); },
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
      task.reason = result.rewritten ? "rewritten, but the modification time could not be kept: " +
                                           result.error.message
                                     : result.error.message;
      task.outcome = Outcome::Failed;
      return;
  }
}

void Processor::report(const Task& task) {
  auto unchanged = [&](const std::string& why) {
    if (options_.verbose && !why.empty()) {
      writeErr(shownName(utf8(task.shown), Stream::Err) + ": unchanged: " + why + "\n");
    }
  };
  // A duplicate prints the outcome of the task that has its file, under its own path, when it
  // comes first; the later paths of a file print nothing.
  const Task* handledBy = &task;
  if (task.outcome == Outcome::Duplicate) handledBy = claimsOf(task.identity).owner(task.identity);
  if (task.identified && claimsOf(task.identity).reported(task.identity)) {
    return unchanged("reached before");
  }
  if (handledBy == nullptr) return;
  const Task& handled = *handledBy;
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
