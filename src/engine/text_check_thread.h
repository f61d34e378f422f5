#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "engine/utf8_text.h"

namespace engine {

// Feeds blocks to a UTF-8 check on a thread of its own, one at a time and in order, while the
// thread that hands them over goes on with its copy. A block handed over is the caller's again
// once the next give() or finish() returns. The thread starts with the first block.
class TextCheckThread {
 public:
  explicit TextCheckThread(Utf8TextCheck& check) : check_(check) {}
  ~TextCheckThread();
  TextCheckThread(const TextCheckThread&) = delete;
  TextCheckThread& operator=(const TextCheckThread&) = delete;

  // Waits until the block before is checked and hands this one over; false, and the block not
  // taken, when a block before was not text.
  bool give(const std::uint8_t* bytes, std::size_t count);
  // Waits until every block given is checked: whether all of them were text.
  bool finish();

 private:
  void run();

  Utf8TextCheck& check_;
  std::mutex mutex_;
  std::condition_variable work_;  // a block was given, or the thread is to end
  std::condition_variable idle_;  // the block given is checked
  const std::uint8_t* pending_ = nullptr;
  std::size_t count_ = 0;
  bool text_ = true;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace engine
