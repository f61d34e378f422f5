#include "probe_ahead.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace tools {
namespace {

// A probe on a local disk with its data cached takes some microseconds; one that takes this
// long spent nearly all of it waiting, and another thread would have waited beside it.
constexpr std::chrono::nanoseconds kWaitingProbe = std::chrono::microseconds(300);
// How long a worker without work looks for more before it sleeps.
constexpr auto kLookingForWork = std::chrono::microseconds(50);

}  // namespace

ProbeAhead::ProbeAhead(platform::FileSystemObject& fileSystem, unsigned threads)
    : fileSystem_(fileSystem) {
  grows_ = threads == 0;
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

ProbeAhead::~ProbeAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  sleepers_.wakeAll();
  // No worker starts another once closing_ is set, so the list no longer changes.
  for (std::thread& thread : threads_) thread.join();
}

bool ProbeAhead::slow() const {
  return typicalProbe_.load(std::memory_order_relaxed) > kWaitingProbe.count();
}

unsigned ProbeAhead::threads() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<unsigned>(threads_.size());
}

void ProbeAhead::expect(platform::FileLocation file) {
  auto probe = std::make_shared<Probe>();
  probe->file = std::move(file);
  expected_.push_back(probe);
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(std::move(probe));
    // Waking a worker costs about as much as a probe of a cached local file: worth it only for
    // several at a time, unless the probes wait on the file system. A file that no worker
    // takes is probed by the asking thread when it comes to it.
    waitingCount_.store(waiting_.size(), std::memory_order_relaxed);
    wake = sleepers_.want(spinning_.load(std::memory_order_relaxed) == 0 &&
                          (waiting_.size() >= kWorthWaking || slow()));
  }
  if (wake) sleepers_.notify();
}

void ProbeAhead::drop(Probe& probe) {
  int waiting = Waiting;
  probe.state.compare_exchange_strong(waiting, Dropped);
}

bool ProbeAhead::hasFileBOM(const platform::FileLocation& file) {
  const engine::FileProbe found = probe(file);
  return !found.error && engine::isBOM(found.bytes);
}

engine::FileProbe ProbeAhead::probe(const platform::FileLocation& file) {
  engine::FileProbe found = answer(file);
  if (found.error && found.error->onlineOnly) ++onlineOnly_;
  return found;
}

engine::FileProbe ProbeAhead::answer(const platform::FileLocation& file) {
  const auto found = std::find_if(expected_.begin(), expected_.end(),
                                  [&](const auto& probe) { return probe->file.path == file.path; });
  if (found == expected_.end()) return engine::probeFoundFile(fileSystem_, file);
  const std::shared_ptr<Probe> probe = *found;
  for (auto skipped = expected_.begin(); skipped != found; ++skipped) drop(**skipped);
  expected_.erase(expected_.begin(), found + 1);

  int state = Waiting;
  // No worker has come to it yet: asking here is quicker than waiting for one.
  if (probe->state.compare_exchange_strong(state, Running))
    return engine::probeFoundFile(fileSystem_, probe->file);
  if (state == Running) {
    // A probe of a cached local file ends within microseconds: looked for that long before
    // the asking thread sleeps, as a wake-up would cost more than the wait.
    if (!slow()) {
      const auto until = std::chrono::steady_clock::now() + kLookingForWork;
      while (probe->state.load() == Running && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
    }
    std::unique_lock<std::mutex> lock(doneMutex_);
    done_.wait(lock, [&] { return probe->state.load() != Running; });
  }
  return std::move(probe->result);
}

void ProbeAhead::clear() {
  for (const auto& probe : expected_) drop(*probe);
  expected_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_.clear();
  waitingCount_.store(0, std::memory_order_relaxed);
}

void ProbeAhead::growIfWaiting() {
  if (!grows_ || closing_ || waiting_.empty() || sleepers_.sleeping() > 0) return;
  if (threads_.size() >= kMostThreads) return;
  try {
    threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    grows_ = false;  // a limit on threads: the probes go on with those there are
  }
}

void ProbeAhead::work() {
  std::vector<std::shared_ptr<Probe>> taken;
  bool waited = false;  // the last probe waited on the file system
  bool wakeNext = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (waited) growIfWaiting();
      if (!closing_ && waiting_.empty() && !slow()) {
        // A walk offers the next files within microseconds: looking for them a little while
        // spares the asking thread a wake-up, and this one a sleep, for each few files.
        lock.unlock();
        spinning_.fetch_add(1);
        const auto until = std::chrono::steady_clock::now() + kLookingForWork;
        while (waitingCount_.load(std::memory_order_relaxed) == 0 &&
               std::chrono::steady_clock::now() < until) {
          std::this_thread::yield();
        }
        spinning_.fetch_sub(1);
        lock.lock();
      }
      sleepers_.sleepUntil(lock, [&] { return closing_ || !waiting_.empty(); });
      if (closing_) return;
      // In asking order, a share of what waits each, so that the answers come in the order
      // they are asked for and every worker has some.
      const std::size_t share = std::clamp<std::size_t>(
          waiting_.size() / std::max<std::size_t>(1, threads_.size()), 1, kMostTakenAtOnce);
      while (!waiting_.empty() && taken.size() < share) {
        taken.push_back(std::move(waiting_.front()));
        waiting_.pop_front();
      }
      waitingCount_.store(waiting_.size(), std::memory_order_relaxed);
      wakeNext = sleepers_.want(waiting_.size() >= kWorthWaking);
    }
    if (wakeNext) sleepers_.notify();
    waited = false;
    for (const auto& probe : taken) {
      int waiting = Waiting;
      if (!probe->state.compare_exchange_strong(waiting, Running)) continue;
      const auto start = std::chrono::steady_clock::now();
      probe->result = engine::probeFoundFile(fileSystem_, probe->file);
      const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
      waited = took > kWaitingProbe.count();
      // A running mean of the last few dozen probes, so that one probe held up by a busy
      // machine does not change the way of working, and a share is known within a few files.
      const std::int64_t mean = typicalProbe_.load(std::memory_order_relaxed);
      typicalProbe_.store(mean + (took - mean) / 16, std::memory_order_relaxed);
      {
        // Under the lock, so that the asking thread cannot miss it between its look and its wait.
        std::lock_guard<std::mutex> lock(doneMutex_);
        probe->state.store(Done);
      }
      done_.notify_one();
    }
    taken.clear();
  }
}

}  // namespace tools
