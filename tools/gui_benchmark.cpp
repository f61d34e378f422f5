// Under Wine: the window's Find and processing run over many small marked files, timed end to
// end, against the engine doing the same search and strips without the window; then Ctrl+A
// and Delete over lists of the sizes given (half FILES and FILES unless told), to show how they
// grow.
//   gui_benchmark [FILES [LIST_SIZE...]]
// Or the window's Find alone, on a folder given (a share, say): the seconds it took and the
// files it listed, one a line, to compare with another tool's list.
//   gui_benchmark --find FOLDER MASK LIST_FILE
#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/bom_probe.h"
#include "probe_ahead.h"
#include "platform/pending_events.h"
#include "search/folder_search.h"
#include "window/bom_routines.h"
#include "window/main_window.h"
#include "window/message_loop.h"

namespace {

namespace fs = std::filesystem;

double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

fs::path makeTree(int files) {
  const fs::path root = fs::temp_directory_path() / "bomcut-gui-bench";
  std::error_code ignored;
  fs::remove_all(root, ignored);
  for (int i = 0; i < files; ++i) {
    const fs::path folder = root / ("d" + std::to_string(i / 500));
    if (i % 500 == 0) fs::create_directories(folder);
    std::ofstream out(folder / ("f" + std::to_string(i) + ".txt"), std::ios::binary);
    out << "\xEF\xBB\xBF"
        << "text " << i << "\n";
  }
  return root;
}

// The window's search without the window: the same probes made ahead, the same order.
class CollectingHost : public search::SearchHost {
 public:
  void onFindFOlder(const std::wstring&) override {}
  void expectFile(const platform::FileLocation& file) override { probes_.expect(file); }
  void onFindFile(const platform::FileLocation& file) override {
    if (probes_.hasFileBOM(file)) files.push_back(file.path);
  }
  std::vector<std::wstring> files;

 private:
  tools::ProbeAhead probes_{platform::sharedFileSystem()};
};

void pressKey(HWND control, WORD key, bool ctrl) {
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_CONTROL] = ctrl ? 0x80 : 0;
  SetKeyboardState(keys);
  SetFocus(control);
  PostMessageW(control, WM_KEYDOWN, key, 1);
  window::pumpPendingMessages();
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
}

// Find in the real window, as a click on its button: prints "find SECONDS LISTED" and writes
// the listed paths to listFile in UTF-8.
int findOnly(window::MainWindow& mainWindow, const wchar_t* folder, const wchar_t* mask,
             const wchar_t* listFile) {
  SetWindowTextW(mainWindow.control(IDC_TEXT1), folder);
  SetWindowTextW(mainWindow.control(IDC_TEXT2), mask);
  const double took =
      seconds([&] { SendMessageW(mainWindow.control(IDC_COMMAND2), BM_CLICK, 0, 0); });
  window::CandidateList& list = mainWindow.list();
  std::ofstream out(fs::path(listFile), std::ios::binary);
  for (int position = 1; position <= list.Count(); ++position) {
    std::wstring key;
    if (!list.key(position, key)) continue;
    std::string bytes(
        static_cast<std::size_t>(WideCharToMultiByte(
            CP_UTF8, 0, key.c_str(), static_cast<int>(key.size()), nullptr, 0, nullptr, nullptr)),
        '\0');
    WideCharToMultiByte(CP_UTF8, 0, key.c_str(), static_cast<int>(key.size()), bytes.data(),
                        static_cast<int>(bytes.size()), nullptr, nullptr);
    out << bytes << "\n";
  }
  std::printf("find %.3f %d\n", took, list.Count());
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (argc == 5 && std::string(argv[1]) == "--find") {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    window::MainWindow mainWindow(window::MainWindow::Options{false});
    if (wide == nullptr || count != 5 ||
        !mainWindow.create(GetModuleHandleW(nullptr), SW_SHOWNORMAL)) {
      return 1;
    }
    window::setKeyboardTarget(mainWindow.handle(), mainWindow.accelerators());
    platform::setPendingEventsHandler(&window::pumpPendingMessages);
    const int status = findOnly(mainWindow, wide[2], wide[3], wide[4]);
    platform::setPendingEventsHandler(nullptr);
    LocalFree(wide);
    CoUninitialize();
    return status;
  }
  const int files = argc > 1 ? std::stoi(argv[1]) : 10000;
  window::MainWindow mainWindow(window::MainWindow::Options{false});
  if (!mainWindow.create(GetModuleHandleW(nullptr), SW_SHOWNORMAL)) return 1;
  window::setKeyboardTarget(mainWindow.handle(), mainWindow.accelerators());
  platform::setPendingEventsHandler(&window::pumpPendingMessages);
  auto click = [&](int id) { SendMessageW(mainWindow.control(id), BM_CLICK, 0, 0); };

  fs::path root = makeTree(files);
  SetWindowTextW(mainWindow.control(IDC_TEXT1), root.c_str());
  const double guiFind = seconds([&] { click(IDC_COMMAND2); });
  const int listed = mainWindow.list().Count();
  const double guiRun = seconds([&] {
    click(IDC_COMMAND5);
    // The run strips on a thread of its own: it has ended when its stop button greys again.
    while (IsWindowEnabled(mainWindow.control(IDC_COMMAND7))) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      window::pumpPendingMessages();
    }
  });
  const bool guiDone = mainWindow.list().Count() == 0;

  root = makeTree(files);
  CollectingHost host;
  const double engineFind = seconds([&] {
    static_cast<void>(
        search::searchFiles(platform::sharedFileSystem(), root.native(), L"*.txt", true, host));
  });
  int stripped = 0;
  const double engineRun = seconds([&] {
    for (const auto& file : host.files) stripped += window::removeFileBOM(file);
  });

  std::printf("%d small marked files under Wine (window listed %d, run %s; engine %zu, %d)\n",
              files, listed, guiDone ? "emptied the list" : "LEFT ENTRIES", host.files.size(),
              stripped);
  std::printf("  Find:        window %7.3f s   engine %7.3f s   ratio %.2fx\n", guiFind, engineFind,
              guiFind / engineFind);
  std::printf("  Remove BOM:  window %7.3f s   engine %7.3f s   ratio %.2fx\n", guiRun, engineRun,
              guiRun / engineRun);
  std::printf("  Together:    window %7.3f s   engine %7.3f s   ratio %.2fx\n", guiFind + guiRun,
              engineFind + engineRun, (guiFind + guiRun) / (engineFind + engineRun));

  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::stoi(argv[i]));
  if (sizes.empty()) sizes = {files / 2, files};
  for (int size : sizes) {
    root = makeTree(size);
    SetWindowTextW(mainWindow.control(IDC_TEXT1), root.c_str());
    click(IDC_COMMAND2);
    HWND list = mainWindow.control(IDC_LISTVIEW1);
    const double selectAll = seconds([&] { pressKey(list, 'A', true); });
    const double remove = seconds([&] { pressKey(list, VK_DELETE, false); });
    std::printf("  %5d entries: Ctrl+A %7.3f s, Delete of all %7.3f s (%d left)\n", size, selectAll,
                remove, mainWindow.list().Count());
  }
  // What a list of a million entries costs beyond the text of its paths.
  {
    constexpr int kEntries = 1000000;
    // Address space in use: Wine leaves the private-bytes counter at zero.
    const auto privateBytes = [] {
      MEMORYSTATUSEX status{};
      status.dwLength = sizeof status;
      GlobalMemoryStatusEx(&status);
      return static_cast<double>(status.ullTotalVirtual - status.ullAvailVirtual);
    };
    window::CandidateList& list = mainWindow.list();
    list.clear();
    const double before = privateBytes();
    double pathBytes = 0;
    const double filling = seconds([&] {
      list.deferView(true);
      for (int i = 0; i < kEntries; ++i) {
        const std::wstring path = L"C:\\Users\\someone\\Documents\\project\\d" +
                                  std::to_wstring(i / 1000) + L"\\f" + std::to_wstring(i) + L".txt";
        pathBytes += static_cast<double>(path.size() * sizeof(wchar_t));
        list.add(path, path);
      }
      list.deferView(false);
    });
    const double used = privateBytes() - before;
    std::printf("  %d entries listed in %.2f s: %.0f MB, paths %.0f MB, %.0f bytes an entry beyond "
                "its path (%d rows in the view)\n",
                kEntries, filling, used / 1e6, pathBytes / 1e6, (used - pathBytes) / kEntries,
                static_cast<int>(SendMessageW(mainWindow.control(IDC_LISTVIEW1), LVM_GETITEMCOUNT, 0, 0)));
    list.clear();
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  platform::setPendingEventsHandler(nullptr);
  CoUninitialize();
  return 0;
}
