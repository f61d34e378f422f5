#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/pending_events.h"
#include "window/main_window.h"
#include "window/message_loop.h"

namespace {

// The paths after the program's name: what "Send To" and a drop on the program's icon pass.
std::vector<std::wstring> commandLinePaths() {
  std::vector<std::wstring> paths;
  int count = 0;
  if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) paths.emplace_back(arguments[i]);
    LocalFree(arguments);
  }
  return paths;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  // The folder picker is a shell dialog: it needs COM in a single-threaded apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int exitCode = 1;
  {
    window::MainWindow mainWindow(window::MainWindow::Options{true});
    if (mainWindow.create(instance, show)) {
      window::setKeyboardTarget(mainWindow.handle(), mainWindow.accelerators());
      platform::setPendingEventsHandler(&window::pumpPendingMessages);
      mainWindow.openPaths(commandLinePaths());
      exitCode = window::runMessageLoop();
      platform::setPendingEventsHandler(nullptr);
      window::setKeyboardTarget(nullptr, nullptr);
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return exitCode;
}
