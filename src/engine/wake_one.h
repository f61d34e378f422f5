#pragma once

#include <condition_variable>
#include <mutex>

namespace engine {

// Sleeping workers are woken one at a time, and the one woken wakes the next while work is left
// that it does not take: the thread that hands work over, which everything waits for, pays for
// one wake-up at most, however many workers there are. Every call but wakeAll and the notify
// after want() is made with the workers' lock held.
class WakeOne {
 public:
  // Whether one sleeping worker should be woken (when worth it): true at most once until the
  // one woken is up. The caller notifies it with notify(), after letting go of the lock.
  bool want(bool worthIt) {
    if (!worthIt || sleeping_ == 0 || waking_) return false;
    waking_ = true;
    return true;
  }
  void notify() { wake_.notify_one(); }
  // Every worker, as when the work ends.
  void wakeAll() { wake_.notify_all(); }

  // Sleeps until `ready` holds.
  template <typename Ready>
  void sleepUntil(std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!ready()) {
      ++sleeping_;
      wake_.wait(lock);
      --sleeping_;
      waking_ = false;  // whoever was woken is up, whether or not work is left for it
    }
  }

  unsigned sleeping() const { return sleeping_; }

 private:
  std::condition_variable wake_;
  unsigned sleeping_ = 0;
  bool waking_ = false;
};

}  // namespace engine
