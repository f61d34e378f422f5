// What a box or a close asked for during a search or a run does to it: a box holds a run
// between two files, and a close stops it as its stop button does and is carried out when it
// has ended.
#include <windows.h>

#include <functional>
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

// The folder picker and the About box are modal: during a run they hold it between two files
// until they close, and it then goes on to its end. The picker is shut during a search, which
// it would hold from inside its loop.
TEST_F(BusyWindowTest, ABoxHoldsTheRunBetweenTwoFilesUntilItCloses) {
  const struct {
    const char* name;
    std::function<void(HWND, HWND)> open;
  } boxes[] = {
      {"picker", [](HWND, HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }},
      {"About", [](HWND main, HWND) { SendMessageW(main, WM_COMMAND, IDM_HELP_ABOUT, 0); }},
  };
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.name);
    drop(files);
    bool enabledInside = false;
    std::size_t markedInside = 0;
    bool runningInside = false;
    ModalAnswer answer(
        [&](HWND) {
          markedInside = markedFiles().size();
          runningInside = window_->state() == MainWindow::State::Processing;
        },
        IDCANCEL);
    HWND main = window_->handle();
    inside.post([&] {
      enabledInside = enabled(IDC_COMMAND1);
      box.open(main, control(IDC_COMMAND1));
    });
    click(IDC_COMMAND5);
    EXPECT_TRUE(enabledInside) << "the picker can be opened during a run";
    EXPECT_TRUE(answer.answered()) << "the box opened";
    EXPECT_TRUE(runningInside);
    EXPECT_GE(markedInside, files.size() - 1) << "at most the file in hand went on meanwhile";
    EXPECT_EQ(window_->statusText(), L"Все файлы успешно обработаны");
    EXPECT_TRUE(markedFiles().empty()) << "the run went on once the box was closed";
    for (const auto& file : files) testing_support::writeBytes(file, kMarked);
  }
  drop(files);
  bool enabledInSearch = true;
  inside.post([&] { enabledInSearch = enabled(IDC_COMMAND1); });
  click(IDC_COMMAND2);
  EXPECT_FALSE(enabledInSearch);
  EXPECT_TRUE(enabled(IDC_COMMAND1)) << "back once the search has ended";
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
TEST_F(BusyWindowTest, ACloseWhileAFileIsRewrittenWaitsForTheFileInHand) {
  Bytes big(3 * 262144 + 17);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 251);
  big[0] = 0xEF;
  big[1] = 0xBB;
  big[2] = 0xBF;
  const std::wstring bigFile = folder.write("big.txt", big);
  click(IDC_COMMAND4);
  drop({bigFile, files[0]});

  HWND main = window_->handle();
  bool aliveInside = false, lockedInside = false;
  // Posted before the run starts: it comes while the first file is in hand.
  inside.post([&] {
    SendMessageW(main, WM_CLOSE, 0, 0);
    aliveInside = IsWindow(main) != FALSE;
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_STATE;
    lockedInside =
        GetMenuItemInfoW(GetSystemMenu(main, FALSE), services::CLOSE_ID_PARKED, FALSE, &item) != 0;
  });
  click(IDC_COMMAND5);
  window_testing::pumpMessages();

  EXPECT_TRUE(aliveInside);
  EXPECT_TRUE(lockedInside) << "the close lock holds while the file is rewritten";
  EXPECT_FALSE(IsWindow(main));
  EXPECT_EQ(readBytes(bigFile), Bytes(big.begin() + 3, big.end()));
  EXPECT_EQ(readBytes(files[0]), kMarked) << "the run stopped after the file in hand";
}

}  // namespace
