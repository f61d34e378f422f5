#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/repair.h"
#include "platform/file_system.h"

namespace window {

// The repair of what a killed or crashed run left half shifted, on a thread of its own, so that
// the window shows meanwhile how far it has come: a repair of a large file can take a minute,
// and a user who sees nothing for that long starts the program again. Posts `done` to the
// window when it has ended; the reports are the window's from then on.
class RepairAtStart {
 public:
  RepairAtStart(platform::FileSystemObject& fileSystem, HWND window, UINT done);
  // Waits for the repair to end: a file may be half shifted.
  ~RepairAtStart();
  RepairAtStart(const RepairAtStart&) = delete;
  RepairAtStart& operator=(const RepairAtStart&) = delete;

  struct Progress {
    std::wstring path;  // of the file being repaired; empty before the first
    int percent = 0;
  };
  Progress progress() const;
  // Once `done` has come.
  std::vector<engine::RepairReport> takeReports();
  void wait();

  // What the repair writes into the file it opens, told to the window.
  struct Shared {
    mutable std::mutex mutex;
    std::wstring path;
    std::uint64_t size = 0;
    std::atomic<std::uint64_t> reached{0};
  };

 private:
  std::unique_ptr<platform::FileSystemObject> counting_;
  std::shared_ptr<Shared> shared_;
  std::vector<engine::RepairReport> reports_;  // the thread's until it posts `done`
  std::thread thread_;
};

}  // namespace window
