#pragma once

// The machinery of searchAndProbe: the walk ahead on its own thread, the batches it hands
// over, the threads that probe them, and the taking of the answers in the walk's order.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/wake_one.h"
#include "search/probed_search.h"

namespace search::pipeline {

using platform::PathString;
using Clock = std::chrono::steady_clock;

// Steps handed over at once: one hand-over, and at most one wake-up, for many files.
constexpr std::size_t kBatch = 64;
// Steps handed over and not yet taken, and folders among them (each of their files holds its
// folder open): little memory and few descriptors, however far the walk could run ahead.
constexpr std::size_t kMostHeld = 1024;
constexpr std::size_t kMostFoldersHeld = 128;
constexpr unsigned kMostThreads = 64;
// A probe of a cached local file takes microseconds; one that takes this long spent nearly all
// of it waiting, and another thread would have waited beside it.
constexpr std::chrono::nanoseconds kWaitingProbe = std::chrono::microseconds(300);
// The longest a step waits in the walk's hands, and the window's thread without running its
// events while it waits for the walk or a probe.
constexpr auto kMostDelay = std::chrono::milliseconds(20);
// How long a thread without work looks for more before it sleeps.
constexpr auto kLookingForWork = std::chrono::microseconds(50);

enum State : int { Waiting, Running, Done };

struct Step {
  enum Kind { Folder, File, Unreadable } kind = Folder;
  PathString path;  // of a folder
  platform::FileLocation file;
  platform::SystemError error;
  engine::FileProbe probe;   // written before the state becomes Done
  bool probeFailed = false;  // the probe threw (the pipeline keeps what): no answer
  std::atomic<int> state{Done};
};

// Made by the walk alone, then handed over whole and never added to again.
struct Batch {
  std::array<Step, kBatch> steps;  // the first `count` of them
  std::size_t count = 0;
  std::size_t folders = 0;
  std::size_t claimed = 0;  // by the probers, under their lock
};

class Pipeline;

// The walk's host: every step goes into the batch in hand.
class Feeder final : public SearchHost {
 public:
  Feeder(Pipeline& pipeline, const ProbedSearchHost& host) : pipeline_(pipeline), host_(host) {}
  void onFindFOlder(const PathString& FolderName) override;
  void onFindFile(const platform::FileLocation& file) override;
  void takeFoundFile(platform::FileLocation&& file) override;
  void onUnreadableFolder(const PathString& FolderName,
                          const platform::SystemError& error) override;

 private:
  Pipeline& pipeline_;
  const ProbedSearchHost& host_;
};

class Pipeline {
 public:
  Pipeline(platform::FileSystemObject& fileSystem, unsigned threads) : fileSystem_(fileSystem) {
    grows_ = threads == 0;
    if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (unsigned i = 0; i < threads; ++i) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // the taking thread probes what no prober takes
      }
    }
  }

  ~Pipeline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    stopWalk_ = true;
    sleepers_.wakeAll();
    room_.notify_all();
    if (walker_.joinable()) walker_.join();
    // No prober starts another once closing_ is set, so the list no longer changes.
    for (std::thread& thread : threads_) thread.join();
  }

  // False when no thread could be started for it.
  bool startWalk(const PathString& folderPath, const PathString& mask, bool includeSubfolders,
                 const ProbedSearchHost& host, unsigned listAhead) {
    try {
      walker_ = std::thread([=, this, &host] {
        Feeder feeder(*this, host);
        Steering steering;
        steering.stop = &stopWalk_;
        steering.listAhead = listAhead;
        // What was handed over is still taken; a failure then ends the search as it ends
        // the walk.
        result_ = searchFiles(fileSystem_, folderPath, mask, includeSubfolders, feeder, steering);
        try {
          publish();
        } catch (...) {
          if (!result_.failure) result_.failure = WalkFailure::current();
        }
        {
          std::lock_guard<std::mutex> lock(mutex_);
          walkDone_ = true;
        }
        published_.notify_one();
      });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  // The walk's, into the batch in hand.
  Step& add(Step::Kind kind) {
    if (!current_) {
      current_ = std::make_shared<Batch>();
      begun_ = Clock::now();
    }
    Step& step = current_->steps[current_->count++];
    step.kind = kind;
    if (kind == Step::Folder) ++current_->folders;
    return step;
  }
  void added(bool folderBegins) {
    // A batch goes early when the walk is slow (a share): at a folder's beginning when the
    // probers have nothing to do, and whenever its first step waited long, so that neither
    // the probers nor the window's thread wait for a full one.
    if (current_->count >= kBatch ||
        (folderBegins && slow() && unclaimed_.load(std::memory_order_relaxed) == 0) ||
        ((current_->count & 7) == 0 && Clock::now() - begun_ > kMostDelay)) {
      publish();
    }
  }
  // Ends the walk where it is, and gives what it found: whether the folder was there, and the
  // failure that ended the walk, if one did. A probe's failure is the taker's to meet.
  SearchResult endWalk() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    stopWalk_ = true;
    room_.notify_all();
    if (walker_.joinable()) walker_.join();
    return std::move(result_);
  }
  // The failure of the step's probe, which had none to give.
  WalkFailure probeFailure() {
    std::lock_guard<std::mutex> lock(failureMutex_);
    return probeFailure_ ? *probeFailure_ : WalkFailure{};
  }

  // The taker's: the next batch after the one given (nothing: the first), false once the walk
  // is done and everything taken.
  bool next(std::shared_ptr<Batch>& batch, const std::function<void()>& whileWaiting) {
    bool room = false;
    const std::shared_ptr<Batch> taken = std::move(batch);  // let go of after the lock
    std::unique_lock<std::mutex> lock(mutex_);
    if (taken) {
      batches_.pop_front();
      if (claimFrom_ > 0) {
        --claimFrom_;
      } else {
        unclaimed_.fetch_sub(taken->count - taken->claimed);
      }
      held_ -= taken->count;
      foldersHeld_ -= taken->folders;
      room = walkWaits_;
    }
    if (room) room_.notify_one();
    takerWaits_ = true;
    while (!published_.wait_for(lock, kMostDelay, [&] { return !batches_.empty() || walkDone_; })) {
      if (!whileWaiting) continue;
      lock.unlock();
      whileWaiting();
      lock.lock();
    }
    takerWaits_ = false;
    if (batches_.empty()) return false;
    batch = batches_.front();
    return true;
  }

  // The taker's: the probe of the batch's step `at` done, by a prober or here.
  void ready(Batch& batch, std::size_t at, const std::function<void()>& whileWaiting) {
    Step& step = batch.steps[at];
    if (step.state.load() == Done) return;
    // The prober on this batch goes through it in order: this thread takes the files after it
    // that no one began, rather than wait idle; from a share only its own, as each probe
    // there keeps the window's events waiting a round trip or more.
    const std::size_t end = slow() ? at + 1 : batch.count;
    for (std::size_t i = at; i < end && step.state.load() != Done; ++i) {
      probeHere(batch.steps[i]);
    }
    if (step.state.load() == Done) return;
    if (!slow()) {
      // A cached local probe ends within microseconds: looked for that long, as a wake-up
      // would cost more than the wait.
      const auto until = Clock::now() + kLookingForWork;
      while (step.state.load() != Done && Clock::now() < until) std::this_thread::yield();
      if (step.state.load() == Done) return;
    }
    takerWaits_for_probe_.store(true);
    {
      std::unique_lock<std::mutex> lock(doneMutex_);
      while (!done_.wait_for(lock, kMostDelay, [&] { return step.state.load() == Done; })) {
        if (!whileWaiting) continue;
        lock.unlock();
        whileWaiting();
        lock.lock();
      }
    }
    takerWaits_for_probe_.store(false);
  }

 private:
  bool slow() const {
    return typicalProbe_.load(std::memory_order_relaxed) > kWaitingProbe.count();
  }
  bool unclaimedLocked() const { return claimFrom_ < batches_.size(); }

  void publish() {
    if (!current_ || current_->count == 0) return;
    const std::shared_ptr<Batch> batch = std::move(current_);
    current_.reset();
    std::size_t files = 0;
    for (std::size_t i = 0; i < batch->count; ++i) files += batch->steps[i].kind == Step::File;
    bool wake = false, taker = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      walkWaits_ = true;
      room_.wait(
          lock, [&] { return closing_ || (held_ < kMostHeld && foldersHeld_ < kMostFoldersHeld); });
      walkWaits_ = false;
      batches_.push_back(batch);
      held_ += batch->count;
      foldersHeld_ += batch->folders;
      unclaimed_.fetch_add(batch->count);
      wake = files > 0 && sleepers_.want(spinning_.load(std::memory_order_relaxed) == 0);
      taker = takerWaits_;
    }
    if (wake) sleepers_.notify();
    if (taker) published_.notify_one();
  }

  // With the lock held: one more prober, when the probes wait on the file system and there is
  // work that no prober is free for.
  void growIfWaiting() {
    if (!grows_ || closing_ || !unclaimedLocked() || sleepers_.sleeping() > 0) return;
    if (threads_.size() >= kMostThreads) return;
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      grows_ = false;  // a limit on threads: the probes go on with those there are
    }
  }

  // Probes the step unless someone began it; whether its probe waited on the file system.
  bool probeHere(Step& step) {
    int state = Waiting;
    if (!step.state.compare_exchange_strong(state, Running)) return false;
    const auto start = Clock::now();
    try {
      step.probe = engine::probeFoundFile(fileSystem_, step.file);
    } catch (...) {
      // No memory, as a rule: the search ends at this file, with the failure.
      step.probeFailed = true;
      WalkFailure failure = WalkFailure::current();
      std::lock_guard<std::mutex> lock(failureMutex_);
      if (!probeFailure_) probeFailure_ = std::move(failure);
    }
    const std::int64_t took =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    // A running mean of the last few dozen probes: one probe held up by a busy machine
    // changes nothing, and a share is known within a few files.
    const std::int64_t mean = typicalProbe_.load(std::memory_order_relaxed);
    typicalProbe_.store(mean + (took - mean) / 16, std::memory_order_relaxed);
    step.state.store(Done);
    return took > kWaitingProbe.count();
  }

  // A prober's: claims the next share of the steps that no prober took, with the lock held on
  // the way in (and let go of), wakes the next sleeping prober when work is left for it, and
  // probes the share. Whether a probe waited on the file system.
  bool probeShare(std::unique_lock<std::mutex>& lock) {
    const std::shared_ptr<Batch> batch = batches_[claimFrom_];
    // In the walk's order: from a local disk a whole batch, so that the probers meet at the
    // lock once a batch; from a share one file, as each waits a round trip or more and the
    // next should not wait behind it.
    const std::size_t share = slow() ? 1 : batch->count;
    const std::size_t begin = batch->claimed;
    const std::size_t end = std::min(batch->count, begin + share);
    batch->claimed = end;
    if (end == batch->count) ++claimFrom_;
    unclaimed_.fetch_sub(end - begin);
    const bool wakeNext = sleepers_.want(unclaimed_.load() > 0);
    lock.unlock();
    if (wakeNext) sleepers_.notify();
    bool waited = false;
    for (std::size_t i = begin; i < end; ++i) waited = probeHere(batch->steps[i]) || waited;
    if (takerWaits_for_probe_.load()) {
      // Through the lock, so that the taker cannot miss it between its look and its wait.
      { std::lock_guard<std::mutex> done(doneMutex_); }
      done_.notify_one();
    }
    return waited;
  }

  void work() {
    bool waited = false;  // the last probe waited on the file system
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (waited) growIfWaiting();
      if (!closing_ && !unclaimedLocked() && !slow()) {
        // The walk hands the next batch over within microseconds, often: looking for it a
        // little while spares a sleep and a wake-up.
        lock.unlock();
        spinning_.fetch_add(1);
        const auto until = Clock::now() + kLookingForWork;
        while (unclaimed_.load(std::memory_order_relaxed) == 0 && Clock::now() < until) {
          std::this_thread::yield();
        }
        spinning_.fetch_sub(1);
        lock.lock();
      }
      sleepers_.sleepUntil(lock, [&] { return closing_ || unclaimedLocked(); });
      if (closing_) return;
      waited = probeShare(lock);
      lock.lock();
    }
  }

  platform::FileSystemObject& fileSystem_;
  std::thread walker_;
  std::atomic<bool> stopWalk_{false};
  SearchResult result_;             // the walk's, read once it is joined
  std::shared_ptr<Batch> current_;  // the walk's own, not handed over yet
  Clock::time_point begun_;         // when its first step was added

  std::mutex mutex_;
  engine::WakeOne sleepers_;                    // probers without work
  std::condition_variable room_, published_;    // for the walk, for the taker
  std::deque<std::shared_ptr<Batch>> batches_;  // handed over, the first being taken
  std::size_t claimFrom_ = 0;                   // the first of them with steps no prober took
  std::size_t held_ = 0, foldersHeld_ = 0;
  bool walkDone_ = false, closing_ = false, walkWaits_ = false, takerWaits_ = false;
  bool grows_ = false;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> unclaimed_{0};      // steps handed over that no prober took
  std::atomic<unsigned> spinning_{0};          // probers looking for work before they sleep
  std::atomic<std::int64_t> typicalProbe_{0};  // nanoseconds, the probers' running mean

  std::mutex failureMutex_;
  std::optional<WalkFailure> probeFailure_;  // the first probe that threw

  std::mutex doneMutex_;
  std::condition_variable done_;
  std::atomic<bool> takerWaits_for_probe_{false};
};

inline void Feeder::onFindFOlder(const PathString& FolderName) {
  pipeline_.add(Step::Folder).path = FolderName;
  pipeline_.added(true);
}

inline void Feeder::onFindFile(const platform::FileLocation& file) {
  if (!host_.wantsFile(file)) return;
  Step& step = pipeline_.add(Step::File);
  step.file = file;
  step.state.store(Waiting, std::memory_order_relaxed);
  pipeline_.added(false);
}

inline void Feeder::takeFoundFile(platform::FileLocation&& file) {
  if (!host_.wantsFile(file)) return;
  Step& step = pipeline_.add(Step::File);
  step.file = std::move(file);
  step.state.store(Waiting, std::memory_order_relaxed);
  pipeline_.added(false);
}

inline void Feeder::onUnreadableFolder(const PathString& FolderName,
                                       const platform::SystemError& error) {
  Step& step = pipeline_.add(Step::Unreadable);
  step.path = FolderName;
  step.error = error;
  pipeline_.added(false);
}

}  // namespace search::pipeline
