#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/pending_events.h"
#include "window/command_line.h"
#include "window/main_window.h"
#include "window/message_loop.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  // The folder picker is a shell dialog: it needs COM in a single-threaded apartment.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int exitCode = 1;
  {
    window::MainWindow mainWindow(window::MainWindow::Options{true});
    if (mainWindow.create(instance, show)) {
      window::setKeyboardTarget(mainWindow.handle(), mainWindow.accelerators());
      platform::setPendingEventsHandler(&window::pumpPendingMessages);
      // Before any path given is searched: a file that a killed or crashed run left half
      // shifted is finished (or put back) first, while the window shows how far it has come.
      // The paths after the program's name: what "Send To" and a drop on its icon pass.
      mainWindow.repairThenOpen(window::commandLineArguments(GetCommandLineW()));
      exitCode = window::runMessageLoop();
      platform::setPendingEventsHandler(nullptr);
      window::setKeyboardTarget(nullptr, nullptr);
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return exitCode;
}
