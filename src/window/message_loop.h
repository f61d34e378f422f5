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

}  // namespace window
