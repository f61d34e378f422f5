// What a box or a close asked for during a search or a run does to it: nothing holds the loop
// still, and a close stops it as its stop button does and is carried out when it has ended.
#include <windows.h>

#include <set>

#include "platform/pending_events.h"
#include "services/close_lock.h"
#include "test_files.h"
#include "window/message_loop.h"
#include "window_fixture.h"

namespace {

using testing_support::Bytes;
using testing_support::readBytes;
using window::MainWindow;
using window_testing::InsidePump;
using window_testing::ModalAnswer;

const Bytes kMarked = {0xEF, 0xBB, 0xBF, 'h', 'i'};
const Bytes kStripped = {'h', 'i'};

class BusyWindowTest : public window_testing::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
      files.push_back(folder.write(name, kMarked));
    }
    setText(IDC_TEXT1, folder.path().native());
    drop(files);
  }
  std::set<std::wstring> markedFiles() const {
    std::set<std::wstring> result;
    for (const auto& file : files) {
      if (readBytes(file) == kMarked) result.insert(file);
    }
    return result;
  }

  testing_support::TempFolder folder;
  std::vector<std::wstring> files;
  InsidePump inside;
};

// The folder picker is a modal box: opened from inside a loop, it would hold the loop still.
TEST_F(BusyWindowTest, TheFolderPickerCannotBeOpenedDuringASearchOrARun) {
  for (int command : {IDC_COMMAND2, IDC_COMMAND5}) {
    SCOPED_TRACE(command);
    drop(files);
    bool enabledInside = true;
    ModalAnswer picker(nullptr, IDCANCEL);
    inside.post([&] {
      enabledInside = enabled(IDC_COMMAND1);
      SendMessageW(control(IDC_COMMAND1), BM_CLICK, 0, 0);
    });
    click(command);
    EXPECT_FALSE(enabledInside);
    EXPECT_FALSE(picker.answered()) << "the picker opened inside the loop";
    EXPECT_TRUE(enabled(IDC_COMMAND1)) << "back once the loop has ended";
  }
}

// F1 during a run shows the About box, and the run goes on to its end while the box is open.
TEST_F(BusyWindowTest, TheRunGoesOnWhileTheAboutBoxIsOpen) {
  HWND main = window_->handle();
  ModalAnswer heldTheRun(nullptr, IDOK);
  inside.post([&] { SendMessageW(main, WM_COMMAND, IDM_HELP_ABOUT, 0); });
  click(IDC_COMMAND5);
  EXPECT_FALSE(heldTheRun.answered()) << "the box held the run until it was closed";
  EXPECT_EQ(window_->statusText(), L"Все файлы успешно обработаны");
  EXPECT_TRUE(markedFiles().empty());

  HWND box = window_testing::ownedDialog(main);
  ASSERT_NE(box, nullptr) << "the box shows";
  window_testing::closeDialog(box);
  EXPECT_FALSE(IsWindow(box));
  window_testing::pumpMessages();
  EXPECT_TRUE(IsWindowEnabled(main)) << "the window takes input again";
}

// Alt+F4 comes as the system's close command, the close button as WM_CLOSE: either, asked for
// inside a search or a run, stops it after the entry in hand and then closes the window.
TEST_F(BusyWindowTest, ACloseDuringASearchOrARunStopsItAndClosesTheWindow) {
  const struct {
    int command;
    UINT message;
    WPARAM wParam;
  } cases[] = {{IDC_COMMAND5, WM_CLOSE, 0},
               {IDC_COMMAND5, WM_SYSCOMMAND, SC_CLOSE},
               {IDC_COMMAND2, WM_CLOSE, 0},
               {IDC_COMMAND2, WM_SYSCOMMAND, SC_CLOSE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.command << " " << c.message);
    if (!window_) SetUp();
    HWND main = window_->handle();
    bool aliveInside = false;
    inside.post([&] {
      SendMessageW(main, c.message, c.wParam, 0);
      aliveInside = IsWindow(main) != FALSE;
    });
    click(c.command);
    window_testing::pumpMessages();
    EXPECT_TRUE(aliveInside) << "the loop's window outlives the handler";
    EXPECT_FALSE(IsWindow(main)) << "the close is carried out once the loop has ended";
    if (c.command == IDC_COMMAND5) {
      EXPECT_EQ(readBytes(files[0]), kStripped) << "the file in hand is finished";
      EXPECT_EQ(markedFiles().size(), files.size() - 1) << "the run stopped after it";
    }
    // The next case starts afresh: its files marked again, a window of its own.
    for (const auto& file : files) testing_support::writeBytes(file, kMarked);
    files.clear();
    MainWindowTest::TearDown();
  }
  SetUp();
}

// A close that comes while a file is being rewritten waits for that file: the window and its
// close lock stay until the file is whole again, without its mark, and the run goes no further.
TEST_F(BusyWindowTest, ACloseInsideARewriteWaitsForTheFileInHand) {
  // Large enough for several copy passes, so that the close comes inside the copy.
  Bytes big(3 * 262144 + 17);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 251);
  big[0] = 0xEF;
  big[1] = 0xBB;
  big[2] = 0xBF;
  const std::wstring bigFile = folder.write("big.txt", big);
  click(IDC_COMMAND4);
  drop({bigFile, files[0]});

  static HWND main = nullptr;
  static int calls = 0;
  static bool aliveInside = false, lockedInside = false;
  main = window_->handle();
  calls = 0;
  // The run's own pump comes first; the second is the copy's, after its first block.
  platform::setPendingEventsHandler([] {
    if (++calls == 2) {
      SendMessageW(main, WM_CLOSE, 0, 0);
      aliveInside = IsWindow(main) != FALSE;
      MENUITEMINFOW item{};
      item.cbSize = sizeof item;
      item.fMask = MIIM_STATE;
      lockedInside = GetMenuItemInfoW(GetSystemMenu(main, FALSE), services::CLOSE_ID_PARKED, FALSE,
                                      &item) != 0;
    }
    window::pumpPendingMessages();
  });
  click(IDC_COMMAND5);
  platform::setPendingEventsHandler(&window::pumpPendingMessages);
  window_testing::pumpMessages();

  EXPECT_GE(calls, 2);
  EXPECT_TRUE(aliveInside);
  EXPECT_TRUE(lockedInside) << "the close lock holds while the file is rewritten";
  EXPECT_FALSE(IsWindow(main));
  EXPECT_EQ(readBytes(bigFile), Bytes(big.begin() + 3, big.end()));
  EXPECT_EQ(readBytes(files[0]), kMarked) << "the run stopped after the file in hand";
}

}  // namespace
