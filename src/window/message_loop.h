#pragma once

#include <windows.h>

namespace window {

// The window whose dialog keys (Tab, Enter, Escape) and accelerators (F1) every loop
// handles, the main one and those that let pending events run in the middle of a command.
void setKeyboardTarget(HWND window, HACCEL accelerators);

// Runs until WM_QUIT and gives its exit code.
int runMessageLoop();

// Handles every message that is pending, then returns. A WM_QUIT met here is put back for
// the outer loop.
void pumpPendingMessages();

// While one lives, a control does not repaint after every change made to it: the pump shows
// its state a few times a second, and the end of the batch shows the final state. Adding or
// removing one row of a list view, or scrolling it, costs a refresh of the whole control,
// which takes longer than the step of the loop that made the change. `beforeRefresh` runs
// before each refresh (with drawing on again), for changes that are best made only when they will
// be seen.
class RedrawBatch {
 public:
  explicit RedrawBatch(HWND control, void (*beforeRefresh)(void*) = nullptr,
                       void* context = nullptr);
  ~RedrawBatch();
  RedrawBatch(const RedrawBatch&) = delete;
  RedrawBatch& operator=(const RedrawBatch&) = delete;

 private:
  HWND control_;
  bool owner_;
};

}  // namespace window
