/*
 * Strips files on a thread of its own, one at a time. hand() passes a file in under mutex_ and
 * wakes run(), which works without the lock, stores the answer and posts done_; take() then moves
 * the answer out.
 */
#include "window/run_worker.h"

namespace window {

// The thread may run at once, which is sound because thread_ is declared last and the other
// members are built before it.
RunWorker::RunWorker(platform::FileSystemObject& fileSystem, HWND window, UINT done)
    : strip_(fileSystem), window_(window), done_(done), thread_([this] { run(); }) {}

RunWorker::~RunWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void RunWorker::hand(ListedFile file) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = std::move(file);
    inHand_ = true;
    answer_.reset();
  }
  changed_.notify_all();
}

std::optional<StripAnswer> RunWorker::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<StripAnswer> answer = std::move(answer_);
  // A moved-from optional still holds a value; without the reset a second take() would return an
  // empty answer.
  answer_.reset();
  return answer;
}

void RunWorker::waitForAnswer() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !inHand_; });
}

void RunWorker::run() {
  for (;;) {
    ListedFile file;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A file handed is finished before the thread ends: it may be half shifted.
      changed_.wait(lock, [this] { return file_.has_value() || ending_; });
      if (!file_) return;
      file = std::move(*file_);
      file_.reset();
    }
    StripAnswer answer;
    try {
      answer = strip_.strip(file);
    } catch (...) {
      answer.whyNot = L"Недостаточно памяти";
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      answer_ = std::move(answer);
      inHand_ = false;
    }
    changed_.notify_all();
    PostMessageW(window_, done_, 0, 0);
  }
}

}  // namespace window
