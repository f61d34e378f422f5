// What a shell test needs from Windows beside the program it drives:
//   window_probe status        prints the main window's status bar (UTF-8), or fails when
//                              the window is not there
//   window_probe hold FOLDER   opens the folder without sharing it, prints "held", and keeps it
//                              so until it is ended: every other open of it is refused as in use
//   window_probe box           prints the title of the box that the main window owns, or fails
//                              when it owns none
//   window_probe column        prints the width of the list's column and of the list's inside,
//                              and where the list is on the screen
//   window_probe middle ID     prints where the middle of the control with that id is on the
//                              screen
//   window_probe start EXE TEXT  starts the program with TEXT after its name, as it stands (as
//                              cmd passes what is typed), and waits until it has ended
//   window_probe enabled ID    prints 1 when the control with that id takes input, else 0
//   window_probe rows          prints the number of rows in the list
//   window_probe menu          prints 1 while the main window's thread is in a menu's loop
//                              (its menu bar or a menu open), else 0
//   window_probe tip           prints the text of the tip that the main window shows, or fails
//   window_probe move FROM TO  renames with MoveFileW, as another program would; fails with the
//                              system's error
//   window_probe rmdir FOLDER  removes an empty folder with RemoveDirectoryW
#include <windows.h>
#include <commctrl.h>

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

HWND mainWindow() { return FindWindowW(L"BomcutMainWindow", nullptr); }

int printStatus() {
  HWND main = mainWindow();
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

struct OwnedBox {
  HWND owner;
  HWND box = nullptr;
};

BOOL CALLBACK findOwnedBox(HWND window, LPARAM found) {
  auto& search = *reinterpret_cast<OwnedBox*>(found);
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (lstrcmpW(className, L"#32770") == 0 && IsWindowVisible(window) &&
      GetWindow(window, GW_OWNER) == search.owner) {
    search.box = window;
    return FALSE;
  }
  return TRUE;
}

int printBox() {
  OwnedBox search{mainWindow()};
  if (search.owner == nullptr) return 1;
  EnumWindows(findOwnedBox, reinterpret_cast<LPARAM>(&search));
  if (search.box == nullptr) return 1;
  wchar_t title[256] = {};
  GetWindowTextW(search.box, title, 256);
  printUtf8(title);
  return 0;
}

struct Control {
  int id;
  HWND found = nullptr;
};

BOOL CALLBACK findControl(HWND child, LPARAM search) {
  auto& control = *reinterpret_cast<Control*>(search);
  if (GetDlgCtrlID(child) != control.id) return TRUE;
  control.found = child;
  return FALSE;
}

// A control of the main window, inside a frame or not, by its id.
HWND controlOf(int id) {
  Control control{id};
  if (HWND main = mainWindow())
    EnumChildWindows(main, findControl, reinterpret_cast<LPARAM>(&control));
  return control.found;
}

int printColumn() {
  HWND list = controlOf(IDC_LISTVIEW1);
  if (list == nullptr) return 1;
  RECT client{}, screen{};
  GetClientRect(list, &client);
  GetWindowRect(list, &screen);
  const auto width = SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0);
  std::printf("%ld %ld %ld %ld\n", static_cast<long>(width), static_cast<long>(client.right),
              static_cast<long>(screen.left), static_cast<long>(screen.top));
  return 0;
}

int printMiddle(int id) {
  HWND control = controlOf(id);
  if (control == nullptr) return 1;
  RECT screen{};
  GetWindowRect(control, &screen);
  std::printf("%ld %ld\n", static_cast<long>((screen.left + screen.right) / 2),
              static_cast<long>((screen.top + screen.bottom) / 2));
  return 0;
}

int start(const wchar_t* program, const wchar_t* text) {
  std::wstring commandLine = std::wstring(L"\"") + program + L"\" " + text;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &started)) {
    std::fprintf(stderr, "cannot start the program: error %lu\n", GetLastError());
    return 1;
  }
  WaitForSingleObject(started.hProcess, INFINITE);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return 0;
}

int printEnabled(int id) {
  HWND control = controlOf(id);
  if (control == nullptr) return 1;
  const bool takes = IsWindowEnabled(control) && IsWindowEnabled(GetParent(control));
  std::printf("%d\n", takes ? 1 : 0);
  return 0;
}

int printRows() {
  HWND list = controlOf(IDC_LISTVIEW1);
  if (list == nullptr) return 1;
  std::printf("%ld\n", static_cast<long>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)));
  return 0;
}

int printMenuMode() {
  HWND main = mainWindow();
  if (main == nullptr) return 1;
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info)) return 1;
  std::printf("%d\n", (info.flags & GUI_INMENUMODE) != 0 ? 1 : 0);
  return 0;
}

struct ShownTip {
  DWORD thread;
  HWND tip = nullptr;
};

BOOL CALLBACK findTip(HWND window, LPARAM found) {
  auto& search = *reinterpret_cast<ShownTip*>(found);
  wchar_t className[32] = {};
  GetClassNameW(window, className, 32);
  if (lstrcmpiW(className, TOOLTIPS_CLASSW) == 0 && IsWindowVisible(window) &&
      GetWindowThreadProcessId(window, nullptr) == search.thread) {
    search.tip = window;
    return FALSE;
  }
  return TRUE;
}

int printTip() {
  HWND main = mainWindow();
  if (main == nullptr) return 1;
  ShownTip search{GetWindowThreadProcessId(main, nullptr)};
  EnumWindows(findTip, reinterpret_cast<LPARAM>(&search));
  if (search.tip == nullptr) return 1;
  wchar_t text[4096] = {};
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(search.tip, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text),
                           SMTO_ABORTIFHUNG, 5000, &length)) {
    return 1;
  }
  printUtf8(text);
  return 0;
}

int reportFailure(const char* what) {
  std::fprintf(stderr, "%s: error %lu\n", what, GetLastError());
  return 1;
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
  if (argc == 2 && lstrcmpW(argv[1], L"box") == 0) return printBox();
  if (argc == 2 && lstrcmpW(argv[1], L"column") == 0) return printColumn();
  if (argc == 3 && lstrcmpW(argv[1], L"middle") == 0) return printMiddle(_wtoi(argv[2]));
  if (argc == 4 && lstrcmpW(argv[1], L"start") == 0) return start(argv[2], argv[3]);
  if (argc == 3 && lstrcmpW(argv[1], L"enabled") == 0) return printEnabled(_wtoi(argv[2]));
  if (argc == 2 && lstrcmpW(argv[1], L"rows") == 0) return printRows();
  if (argc == 2 && lstrcmpW(argv[1], L"tip") == 0) return printTip();
  if (argc == 2 && lstrcmpW(argv[1], L"menu") == 0) return printMenuMode();
  if (argc == 4 && lstrcmpW(argv[1], L"move") == 0) {
    return MoveFileW(argv[2], argv[3]) ? 0 : reportFailure("cannot move");
  }
  if (argc == 3 && lstrcmpW(argv[1], L"rmdir") == 0) {
    return RemoveDirectoryW(argv[2]) ? 0 : reportFailure("cannot remove the folder");
  }
  std::fprintf(
      stderr,
      "usage: window_probe status | hold FOLDER | box | column | middle ID | start EXE TEXT |\n"
      "       enabled ID | rows | menu | tip | move FROM TO | rmdir FOLDER\n");
  return 64;
}
