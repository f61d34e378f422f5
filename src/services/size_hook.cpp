/*
 * Subclasses one window so that the user cannot drag it below a minimum size. Installing saves the
 * window's procedure and puts sizeHookProc in its place; that procedure answers WM_GETMINMAXINFO
 * itself and hands every other message to the saved one. Installing again before removal would
 * save the hook as its own predecessor and recurse without end.
 */
#include "services/size_hook.h"

namespace services {

std::int32_t minTrackWidth = 0;
std::int32_t minTrackHeight = 0;
HWND hookedWindow = nullptr;
WNDPROC previousWindowProc = nullptr;

void installSizeHook() {
  if (minTrackWidth <= 0) minTrackWidth = kDefaultMinTrackWidth;
  if (minTrackHeight <= 0) minTrackHeight = kDefaultMinTrackHeight;
  previousWindowProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hookedWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&sizeHookProc)));
}

void removeSizeHook() {
  // A failed installation left nothing to restore; putting a null procedure in place would
  // break the window.
  if (previousWindowProc == nullptr) return;
  SetWindowLongPtrW(hookedWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousWindowProc));
  // Cleared so that a second removal returns early.
  previousWindowProc = nullptr;
}

LRESULT CALLBACK sizeHookProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETMINMAXINFO) {
    MINMAXINFO limits{};
    CopyMemory(&limits, reinterpret_cast<const void*>(lParam), sizeof limits);
    limits.ptMinTrackSize.x = minTrackWidth;
    limits.ptMinTrackSize.y = minTrackHeight;
    CopyMemory(reinterpret_cast<void*>(lParam), &limits, sizeof limits);
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return CallWindowProcW(previousWindowProc, window, message, wParam, lParam);
}

}  // namespace services
