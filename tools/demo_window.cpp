// Opens the main window in a prepared situation for screenshots:
//   demo_window.exe            the window as it starts
//   demo_window.exe found      after a search over a small sample tree
//   demo_window.exe failed     after a run in which one file could not be rewritten
// The sample tree is made afresh under the temporary folder.
#include <windows.h>
#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/pending_events.h"
#include "window/main_window.h"
#include "window/message_loop.h"

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, bool marked) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (marked) out << "\xEF\xBB\xBF";
  out << "sample text\r\n";
}

fs::path makeSampleTree() {
  const fs::path root = fs::temp_directory_path() / "bomcut-demo";
  std::error_code ignored;
  fs::remove_all(root, ignored);
  writeFile(root / "readme.txt", true);
  writeFile(root / "notes" / "2009" / "january.txt", true);
  writeFile(root / "notes" / "2009" / "february.txt", false);
  writeFile(root / fs::u8path("Документы") / fs::u8path("письмо.txt"), true);
  writeFile(root / fs::u8path("Документы") / fs::u8path("отчёт.txt"), true);
  writeFile(root / "src" / "main.cpp", true);
  return root;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int show) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring scenario = commandLine;
  window::MainWindow mainWindow(window::MainWindow::Options{true});
  if (!mainWindow.create(instance, show)) return 1;
  window::setKeyboardTarget(mainWindow.handle(), mainWindow.accelerators());
  platform::setPendingEventsHandler(&window::pumpPendingMessages);

  HANDLE held = INVALID_HANDLE_VALUE;
  if (scenario == L"found" || scenario == L"failed") {
    const fs::path root = makeSampleTree();
    SetWindowTextW(mainWindow.control(IDC_TEXT1), root.c_str());
    SendMessageW(mainWindow.control(IDC_COMMAND2), BM_CLICK, 0, 0);
    if (scenario == L"failed") {
      const fs::path locked = root / "notes" / "2009" / "january.txt";
      held = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      SendMessageW(mainWindow.control(IDC_COMMAND5), BM_CLICK, 0, 0);
    }
  }
  const int exitCode = window::runMessageLoop();
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  CoUninitialize();
  return exitCode;
}
