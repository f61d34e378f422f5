// The repair at start as the window shows it: the window is there while the repair runs, says
// what it repairs and how far it has come, and keeps Find and the run shut until it has ended.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/bom_probe.h"
#include "platform/fake_file_system.h"
#include "test_files.h"
#include "window_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using window::MainWindow;

struct Cut {};

class RepairAtStartTest : public window_testing::MainWindowTest {};

// Pumps the window's messages until `done` holds; false after ten seconds (a hang guard).
template <typename Done>
bool pumpUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    window_testing::pumpMessages();
  }
  return true;
}

TEST_F(RepairAtStartTest, TheWindowShowsTheRepairAndKeepsFindAndTheRunShutUntilItEnds) {
  const std::wstring path = L"C:\\data\\export.csv";
  Bytes original(3 << 20);
  for (std::size_t i = 0; i < original.size(); ++i)
    original[i] = static_cast<std::uint8_t>('a' + i % 26);
  original[0] = 0xEF;
  original[1] = 0xBB;
  original[2] = 0xBF;
  platform::FakeFileSystem fake;
  fake.addFile(path, original);
  // A strip cut short after its second write, as a kill cuts it, leaves its record behind.
  int writes = 0;
  fake.onWriteOrFlush([&] {
    if (++writes == 4) throw Cut{};
  });
  engine::StripOptions options;
  options.keepRecord = true;
  try {
    engine::stripFileBOM(fake, platform::FileLocation(path), options);
    FAIL() << "the strip was not cut";
  } catch (const Cut&) {
  }

  // The repair's first write waits until the test has looked at the window.
  std::mutex mutex;
  std::condition_variable changed;
  bool reached = false, released = false;
  fake.onWriteOrFlush([&] {
    std::unique_lock<std::mutex> lock(mutex);
    reached = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
  });
  platform::ScopedFileSystemOverride use(fake);
  window_->repairThenOpen({});
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return reached; }));
  }
  EXPECT_TRUE(pumpUntil([&] {
    return window_->statusText().rfind(L"Восстановление после прерванной обработки: ", 0) == 0;
  })) << "said: "
      << window_->statusText();
  const std::wstring during = window_->statusText();
  EXPECT_NE(during.find(L"%, " + path), std::wstring::npos) << during;
  EXPECT_EQ(window_->state(), MainWindow::State::Repairing);
  EXPECT_FALSE(enabled(IDC_COMMAND2)) << "no Find while a file is half shifted";
  EXPECT_FALSE(enabled(IDC_COMMAND5));
  EXPECT_FALSE(IsWindowEnabled(control(IDC_LISTVIEW1)));
  SendMessageW(window_->handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(window_->handle())) << "a close waits for the repair";
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  changed.notify_all();
  HWND main = window_->handle();
  EXPECT_TRUE(pumpUntil([&] { return !IsWindow(main); })) << "closed once the repair ended";
  fake.onWriteOrFlush({});
  EXPECT_EQ(fake.content(path), Bytes(original.begin() + 3, original.end()));
  window_.reset();
}

// The About box open when the repair ends holds the search of the start's folder until it
// closes, as it holds every loop; the search then says what it found after what was repaired.
TEST_F(RepairAtStartTest, ABoxOpenWhenTheRepairEndsHoldsTheSearchOfTheStartsPaths) {
  // The start's folder is there for the window to tell it a folder; its files are the fake's.
  testing_support::TempFolder folder;
  const std::wstring start = folder.path().native();
  const std::wstring path = start + L"\\export.csv";
  Bytes original(1 << 20, 'x');
  original[0] = 0xEF;
  original[1] = 0xBB;
  original[2] = 0xBF;
  platform::FakeFileSystem fake;
  fake.addFile(path, original);
  fake.addFile(start + L"\\other.txt", Bytes{0xEF, 0xBB, 0xBF, 'o'});
  int writes = 0;
  fake.onWriteOrFlush([&] {
    if (++writes == 4) throw Cut{};
  });
  engine::StripOptions options;
  options.keepRecord = true;
  try {
    engine::stripFileBOM(fake, platform::FileLocation(path), options);
  } catch (const Cut&) {
  }
  fake.onWriteOrFlush({});
  platform::ScopedFileSystemOverride use(fake);
  int listedInside = -1;
  std::wstring saidInside;
  bool endedInside = false;
  window_testing::ModalAnswer about(
      [&](HWND) {
        endedInside = pumpUntil([&] { return window_->state() == MainWindow::State::Idle; });
        window_testing::pumpMessages();
        listedInside = window_->list().Count();
        saidInside = window_->statusText();
      },
      IDOK);
  window_->repairThenOpen({start});
  SendMessageW(window_->handle(), WM_COMMAND, IDM_HELP_ABOUT, 0);
  ASSERT_TRUE(about.answered());
  EXPECT_TRUE(endedInside);
  EXPECT_EQ(listedInside, 0) << "no search inside the box";
  EXPECT_EQ(saidInside, L"Восстановлено после прерванной обработки: 1 файла(ов)");
  EXPECT_TRUE(pumpUntil([&] { return window_->list().Count() == 1; }));
  EXPECT_EQ(window_->statusText(),
            L"Восстановлено после прерванной обработки: 1 файла(ов). Найдено 1 файла(ов)");
  window_.reset();
}

TEST_F(RepairAtStartTest, AStartWithNothingToRepairSaysNothingAndOpensThePaths) {
  platform::FakeFileSystem fake;
  platform::ScopedFileSystemOverride use(fake);
  window_->repairThenOpen({});
  ASSERT_TRUE(pumpUntil([&] { return window_->state() == MainWindow::State::Idle; }));
  EXPECT_EQ(window_->statusText(), L"");
  EXPECT_TRUE(enabled(IDC_COMMAND2));
  window_.reset();
}

}  // namespace
