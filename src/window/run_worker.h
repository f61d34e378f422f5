#pragma once

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "window/listed_strip.h"

namespace window {

// The thread of a processing run: it strips the one file the window hands it and posts `done`
// to the window when the answer is there. The window hands the next file only once it has
// taken the answer, so the answers come in list order and a file is never begun while the
// window is not ready for it (a box or a menu open holds the run between two files).
// Who owns what: a file handed belongs to the thread until its answer is posted; the answer
// then belongs to the window, and the thread touches neither again.
class RunWorker {
 public:
  RunWorker(platform::FileSystemObject& fileSystem, HWND window, UINT done);
  // Waits for the file in hand, then ends the thread.
  ~RunWorker();
  RunWorker(const RunWorker&) = delete;
  RunWorker& operator=(const RunWorker&) = delete;

  // Only while no file is in hand.
  void hand(ListedFile file);
  // The answer for the file handed, once there is one.
  std::optional<StripAnswer> take();
  // Waits until the file in hand, if any, has its answer.
  void waitForAnswer();

 private:
  void run();

  ListedStrip strip_;  // the thread's own
  HWND window_;
  UINT done_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<ListedFile> file_;
  bool inHand_ = false;
  std::optional<StripAnswer> answer_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace window
