#pragma once

#include <windows.h>

namespace window {

// The window whose dialog keys (Tab, Enter, Escape) and accelerators (F1) every loop
// handles, the main one and those that let pending events run in the middle of a command.
void setKeyboardTarget(HWND window, HACCEL accelerators);

// Runs until WM_QUIT and gives its exit code.
int runMessageLoop();

// Handles every message that is pending, then returns. A WM_QUIT met here is put back for
// the outer loop. Inside a long loop (while a BusyRefresh lives) it looks at the queue only
// when a few milliseconds have passed since it last did: looking costs more than many a step
// of the loop, and a user notices no delay below a few tens of milliseconds.
void pumpPendingMessages();

// While one lives, the pump runs `refresh` a few times a second, and the end of it runs it once
// more: a long loop's changes reach the screen that way instead of after every step, which
// under some systems costs more than the step itself. The first pump after it begins always
// looks at the queue.
class BusyRefresh {
 public:
  BusyRefresh(void (*refresh)(void*), void* context);
  ~BusyRefresh();
  BusyRefresh(const BusyRefresh&) = delete;
  BusyRefresh& operator=(const BusyRefresh&) = delete;

 private:
  void (*refresh_)(void*);
  void* context_;
};

}  // namespace window
