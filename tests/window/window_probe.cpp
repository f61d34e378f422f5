// What a shell test needs from Windows beside the program it drives:
//   window_probe status        prints the main window's status bar (UTF-8), or fails when
//                              the window is not there
//   window_probe hold FOLDER   opens the folder without sharing it, prints "held", and keeps it
//                              so until it is ended: every other open of it is refused as in use
#include <windows.h>

#include <cstdio>
#include <string>

#include "window/control_ids.h"

namespace {

void printUtf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int printStatus() {
  HWND main = FindWindowW(L"BomcutMainWindow", nullptr);
  HWND status = main != nullptr ? GetDlgItem(main, IDC_STATUSBAR1) : nullptr;
  if (status == nullptr) return 1;
  // The status bar answers WM_GETTEXT with its first part, and the system carries that text
  // across processes, which it does not for the bar's own messages.
  wchar_t text[4096] = {};
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(status, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text),
                           SMTO_ABORTIFHUNG, 5000, &length)) {
    return 1;
  }
  printUtf8(text);
  return 0;
}

int hold(const wchar_t* folder) {
  HANDLE handle = CreateFileW(folder, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot hold the folder: error %lu\n", GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  for (;;) Sleep(1000);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && lstrcmpW(argv[1], L"status") == 0) return printStatus();
  if (argc == 3 && lstrcmpW(argv[1], L"hold") == 0) return hold(argv[2]);
  std::fprintf(stderr, "usage: window_probe status | hold FOLDER\n");
  return 64;
}
