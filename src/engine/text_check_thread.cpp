/*
 * One mutex guards a single slot, `pending_`, which give() fills and run() empties once the block
 * is checked, so blocks reach the check one by one, in the order given.
 */
#include "engine/text_check_thread.h"

namespace engine {

TextCheckThread::~TextCheckThread() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool TextCheckThread::give(const std::uint8_t* bytes, std::size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  idle_.wait(lock, [&] { return pending_ == nullptr; });
  if (!text_) return false;
  pending_ = bytes;
  count_ = count;
  lock.unlock();
  work_.notify_one();
  return true;
}

bool TextCheckThread::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [&] { return pending_ == nullptr; });
  return text_;
}

void TextCheckThread::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return pending_ != nullptr || ending_; });
    // Reached only when ending with the slot empty: a block still waiting is checked before the
    // thread goes.
    if (pending_ == nullptr) return;
    const std::uint8_t* bytes = pending_;
    const std::size_t count = count_;
    // The check runs unlocked; the slot stays filled meanwhile, which holds give() and finish()
    // back.
    lock.unlock();
    const bool text = check_.feed(bytes, count);
    lock.lock();
    text_ = text_ && text;
    pending_ = nullptr;
    idle_.notify_one();
  }
}

}  // namespace engine
