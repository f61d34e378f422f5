#include "engine/probe_ahead.h"

#include <algorithm>

#include "engine/bom_probe.h"

namespace engine {

ProbeAhead::ProbeAhead(unsigned threads) {
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

ProbeAhead::~ProbeAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void ProbeAhead::expect(platform::PathString path) {
  auto probe = std::make_shared<Probe>();
  probe->path = std::move(path);
  expected_.push_back(probe);
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back(std::move(probe));
    // Waking a worker costs about as much as a probe: worth it only for several at a time.
    // A file that no worker takes is probed by the asking thread when it comes to it.
    wake = sleeping_ > 0 && waiting_.size() >= kWorthWaking;
  }
  if (wake) wake_.notify_one();
}

void ProbeAhead::drop(Probe& probe) {
  int waiting = Waiting;
  probe.state.compare_exchange_strong(waiting, Dropped);
}

bool ProbeAhead::hasFileBOM(const platform::PathString& path) {
  const auto found = std::find_if(expected_.begin(), expected_.end(),
                                  [&](const auto& probe) { return probe->path == path; });
  if (found == expected_.end()) return engine::hasFileBOM(path);
  const std::shared_ptr<Probe> probe = *found;
  for (auto skipped = expected_.begin(); skipped != found; ++skipped) drop(**skipped);
  expected_.erase(expected_.begin(), found + 1);

  int state = Waiting;
  // No worker has come to it yet: asking here is quicker than waiting for one.
  if (probe->state.compare_exchange_strong(state, Running)) return engine::hasFileBOM(path);
  if (state == Running) {
    std::unique_lock<std::mutex> lock(doneMutex_);
    done_.wait(lock, [&] { return probe->state.load() != Running; });
  }
  return probe->marked;
}

void ProbeAhead::clear() {
  for (const auto& probe : expected_) drop(*probe);
  expected_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_.clear();
}

void ProbeAhead::work() {
  std::vector<std::shared_ptr<Probe>> taken;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!closing_ && waiting_.empty()) {
        ++sleeping_;
        wake_.wait(lock, [&] { return closing_ || !waiting_.empty(); });
        --sleeping_;
      }
      if (closing_) return;
      // From the far end: the asking thread probes the near end itself when it gets there
      // first, and the two meet without waiting for each other.
      while (!waiting_.empty() && taken.size() < kTakenAtOnce) {
        taken.push_back(std::move(waiting_.back()));
        waiting_.pop_back();
      }
    }
    for (const auto& probe : taken) {
      int waiting = Waiting;
      if (!probe->state.compare_exchange_strong(waiting, Running)) continue;
      probe->marked = engine::hasFileBOM(probe->path);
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

}  // namespace engine
