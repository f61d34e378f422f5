// Has a window of another program drawn afresh, frame and every control, as when it is
// uncovered: what it then shows is what it should have shown all along.
//   repaint_window.exe TITLE
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 64;
  HWND window = FindWindowW(nullptr, argv[1]);
  if (window == nullptr) return 1;
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // Returns once the window's thread has handled everything that the redraw queued.
  DWORD_PTR ignored;
  return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &ignored) != 0 ? 0 : 2;
}
