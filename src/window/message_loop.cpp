#include "window/message_loop.h"

namespace window {
namespace {

HWND keyboardTarget = nullptr;
HACCEL keyboardAccelerators = nullptr;

void dispatch(MSG& message) {
  if (keyboardTarget != nullptr && IsWindow(keyboardTarget)) {
    if (keyboardAccelerators != nullptr &&
        TranslateAcceleratorW(keyboardTarget, keyboardAccelerators, &message)) {
      return;
    }
    if (IsDialogMessageW(keyboardTarget, &message)) return;
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

}  // namespace

void setKeyboardTarget(HWND window, HACCEL accelerators) {
  keyboardTarget = window;
  keyboardAccelerators = accelerators;
}

int runMessageLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) dispatch(message);
  return static_cast<int>(message.wParam);
}

void pumpPendingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    dispatch(message);
  }
}

}  // namespace window
