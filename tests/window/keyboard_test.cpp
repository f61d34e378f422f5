// The window as the keyboard meets it: where the focus is, keys during the walks, Escape, and
// what the window tells about a failed entry.
#include <windows.h>
#include <commctrl.h>

#include <set>

#include "services/close_lock.h"
#include "test_files.h"
#include "window/layout.h"
#include "window/message_loop.h"
#include "window_fixture.h"

namespace {

using testing_support::Bytes;
using window::MainWindow;
using window_testing::InsidePump;
using window_testing::MainWindowTest;

const Bytes kMarked = {0xEF, 0xBB, 0xBF, 'h', 'i'};

class KeyboardTest : public window_testing::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    for (int i = 0; i < 6; ++i) {
      marked.push_back(folder.write("f" + std::to_string(i) + ".txt", kMarked));
    }
    SetActiveWindow(window_->handle());
  }
  void offerAll() {
    for (const auto& path : marked) window_->onFindFile(path);
  }
  // A key as the keyboard sends it to the control that has the focus, through the loop.
  void key(WORD code, UINT down = WM_KEYDOWN) {
    PostMessageW(GetFocus(), down, code, 1);
    PostMessageW(GetFocus(), down == WM_KEYDOWN ? WM_KEYUP : WM_SYSKEYUP, code, 0xC0000001);
    window_testing::pumpMessages();
    waitForRun();
  }

  testing_support::TempFolder folder;
  std::vector<std::wstring> marked;
  InsidePump inside;
};

// Enter reaches "Найти" through the focus, which another test's window, activated, would take:
// among the tests that run while no other does.
TEST_F(MainWindowTest, EnterPressesFindOnlyWhileItIsEnabled) {
  setText(IDC_TEXT1, L"Z:\\no\\such\\folder");
  window_testing::pumpMessages();
  pressKey(IDC_TEXT1, VK_RETURN);
  EXPECT_EQ(window_->statusText(), L"Не найдена папка Z:\\no\\such\\folder");

  SendMessageW(control(IDC_STATUSBAR1), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(L"x"));
  EnableWindow(control(IDC_COMMAND2), FALSE);
  pressKey(IDC_TEXT2, VK_RETURN);
  EXPECT_EQ(window_->statusText(), L"x");
}

TEST_F(KeyboardTest, TheFocusStartsInTheFolderBox) { EXPECT_EQ(GetFocus(), control(IDC_TEXT1)); }

// After Find and the run, started from their own buttons in every way a user can, the focus
// rests where typing goes on: the list when it has entries, the folder box otherwise.
TEST_F(KeyboardTest, AfterFindAndTheRunTheFocusRestsOnAnEnabledControl) {
  setText(IDC_TEXT1, folder.path().native());
  const struct {
    const char* how;
    int from;
    WORD key;  // 0: a click
    int focusAfter;
  } ways[] = {{"Enter in the folder box, which stays enabled", IDC_TEXT1, VK_RETURN, IDC_TEXT1},
              {"Space on Найти", IDC_COMMAND2, VK_SPACE, IDC_LISTVIEW1},
              {"a click on Найти", IDC_COMMAND2, 0, IDC_LISTVIEW1}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    SetFocus(control(way.from));
    if (way.key != 0) {
      key(way.key);
    } else {
      click(IDC_COMMAND2);
    }
    EXPECT_EQ(window_->list().Count(), 6);
    EXPECT_EQ(GetFocus(), control(way.focusAfter));
  }
  SetFocus(control(IDC_COMMAND5));
  key(VK_SPACE);
  EXPECT_EQ(window_->list().Count(), 0) << "the run went through";
  EXPECT_EQ(GetFocus(), control(IDC_TEXT1)) << "an empty list takes no focus";
  // Tab works on from there at once.
  key(VK_TAB);
  EXPECT_EQ(GetFocus(), control(IDC_COMMAND1));
}

// Enter presses "Найти" only from the two boxes that it searches with, and a push button that
// has the focus presses itself; in the list and on the check box it does nothing, so that the
// entries that the user took out of the list stay out.
TEST_F(KeyboardTest, EnterSearchesOnlyFromTheBoxesAndPressesAFocusedButton) {
  setText(IDC_TEXT1, folder.path().native());
  SetFocus(control(IDC_TEXT1));
  key(VK_RETURN);
  ASSERT_EQ(window_->list().Count(), 6);
  window_->list().setSelected(1, true);
  SetFocus(control(IDC_LISTVIEW1));
  key(VK_DELETE);
  ASSERT_EQ(window_->list().Count(), 5);
  const auto looksDefault = [&](int id) {
    return (GetWindowLongPtrW(control(id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  };
  EXPECT_FALSE(looksDefault(IDC_COMMAND2))
      << "no button looks like Enter's while the list has the focus";
  SetFocus(control(IDC_TEXT1));
  window_testing::pumpMessages();
  EXPECT_TRUE(looksDefault(IDC_COMMAND2));
  const std::wstring status = window_->statusText();
  for (int id : {IDC_LISTVIEW1, IDC_CHECK1}) {
    SCOPED_TRACE(id);
    SetFocus(control(id));
    key(VK_RETURN);
    EXPECT_EQ(window_->list().Count(), 5) << "no search";
    EXPECT_EQ(keys().count(marked[0]), 0u);
    EXPECT_EQ(window_->statusText(), status);
    EXPECT_EQ(GetFocus(), control(id));
  }
  SetFocus(control(IDC_TEXT2));
  key(VK_RETURN);
  EXPECT_EQ(window_->list().Count(), 6) << "Enter in the mask box searches";

  SetFocus(control(IDC_COMMAND4));
  key(VK_RETURN);
  EXPECT_EQ(window_->list().Count(), 0);
  EXPECT_EQ(window_->statusText(), L"Список очищен") << "Enter pressed the focused button";

  window_testing::ModalAnswer answer(nullptr, IDCANCEL);
  SetFocus(control(IDC_COMMAND1));
  key(VK_RETURN);
  EXPECT_TRUE(answer.answered()) << "Enter on \"...\" opens the folder picker";
}

TEST_F(KeyboardTest, TheFocusComesBackAfterAModalBox) {
  SetFocus(control(IDC_TEXT2));
  window_testing::ModalAnswer answer(nullptr, IDOK);
  key(VK_F1);
  EXPECT_TRUE(answer.answered());
  window_testing::pumpMessages();
  // The system activates the owner of a closed box; Wine without a window manager may not.
  if (GetActiveWindow() != window_->handle()) SetActiveWindow(window_->handle());
  EXPECT_EQ(GetFocus(), control(IDC_TEXT2));
}

TEST_F(KeyboardTest, AltDeleteDeletesLikeDelete) {
  offerAll();
  window_->list().setSelected(2, true);
  SetFocus(control(IDC_LISTVIEW1));
  BYTE state[256];
  GetKeyboardState(state);
  state[VK_MENU] = 0x80;
  SetKeyboardState(state);
  key(VK_DELETE, WM_SYSKEYDOWN);
  state[VK_MENU] = 0;
  SetKeyboardState(state);
  EXPECT_EQ(window_->list().Count(), 5);
  EXPECT_EQ(keys().count(marked[1]), 0u);
}

// Keys that reach the list in the middle of a Delete walk would move the selection under it,
// and other entries than the chosen ones would leave the list.
TEST_F(KeyboardTest, KeysDuringADeleteWalkChangeNothingThatTheWalkReads) {
  offerAll();
  window_->list().setSelected(1, true);
  window_->list().setSelected(2, true);
  SetFocus(control(IDC_LISTVIEW1));
  HWND list = control(IDC_LISTVIEW1);
  // Posted behind the Delete key, so that it runs inside the walk's first pump.
  PostMessageW(list, WM_KEYDOWN, VK_DELETE, 1);
  inside.post([&] {
    window_testing::setModifierKeys(false, true);
    for (WORD k : {VK_END, VK_DOWN, VK_NEXT}) SendMessageW(list, WM_KEYDOWN, k, 1);
    SendMessageW(list, WM_CHAR, L'c', 1);
    SendMessageW(list, WM_LBUTTONDOWN, MK_SHIFT, MAKELPARAM(5, 60));
    SendMessageW(list, WM_LBUTTONUP, MK_SHIFT, MAKELPARAM(5, 60));
    window_testing::setModifierKeys(false, false);
  });
  window_testing::pumpMessages();
  EXPECT_EQ(keys(), (std::set<std::wstring>(marked.begin() + 2, marked.end())));
  EXPECT_EQ(GetFocus(), list) << "the focus is back where Delete was pressed";
}

TEST_F(KeyboardTest, ACommandRunsOnlyWhileItsFrameTakesInput) {
  setText(IDC_TEXT1, folder.path().native());
  // As in the last steps of a Delete walk: the buttons are back, the frame not yet.
  EnableWindow(control(IDC_FRAME1), FALSE);
  SendMessageW(window_->handle(), WM_COMMAND, MAKEWPARAM(IDC_COMMAND2, BN_CLICKED), 0);
  EnableWindow(control(IDC_FRAME1), TRUE);
  EXPECT_EQ(window_->list().Count(), 0) << "no Find";
}

TEST_F(KeyboardTest, EscapeStopsTheSearchOrTheRunThatIsActive) {
  folder.write("sub/a.txt", kMarked);
  setText(IDC_TEXT1, folder.path().native());
  SetFocus(control(IDC_TEXT1));
  PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
  click(IDC_COMMAND2);
  EXPECT_LT(window_->list().Count(), 7) << "the search stopped early";

  offerAll();
  const int listed = window_->list().Count();
  SetFocus(control(IDC_TEXT1));
  PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
  click(IDC_COMMAND5);
  EXPECT_EQ(window_->list().Count(), listed - 1) << "the run stopped after the entry in hand";
  EXPECT_EQ(window_->state(), MainWindow::State::Idle);
  // Idle, Escape does nothing.
  key(VK_ESCAPE);
  EXPECT_EQ(window_->list().Count(), listed - 1);
}

TEST_F(KeyboardTest, AFailedEntryTellsTheSystemsReason) {
  drop({marked[0]});
  {
    testing_support::ExclusiveHold hold(marked[0]);
    click(IDC_COMMAND5);
  }
  ASSERT_EQ(window_->list().Count(), 1);
  EXPECT_EQ(window_->list().text(1), L"Ошибка обработки! " + marked[0]);
  wchar_t expected[512] = {};
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 ERROR_SHARING_VIOLATION, 0, expected, 512, nullptr);
  std::wstring reason = expected;
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' ||
                             reason.back() == L' ' || reason.back() == L'.')) {
    reason.pop_back();
  }
  EXPECT_EQ(window_->list().reason(1), reason);

  // Selected in the view, as a click selects it.
  LVITEMW row{};
  row.stateMask = LVIS_SELECTED;
  row.state = LVIS_SELECTED;
  SendMessageW(control(IDC_LISTVIEW1), LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&row));
  EXPECT_EQ(window_->statusText(), reason) << "the selected failed row tells why";
  bool selected = false;
  EXPECT_TRUE(window_->list().selected(1, selected) && selected)
      << "the view's selection is the list's";

  wchar_t tipText[1024] = {};
  NMLVGETINFOTIPW tip{};
  tip.hdr.hwndFrom = control(IDC_LISTVIEW1);
  tip.hdr.idFrom = IDC_LISTVIEW1;
  tip.hdr.code = LVN_GETINFOTIPW;
  tip.pszText = tipText;
  tip.cchTextMax = 1024;
  tip.iItem = 0;
  SendMessageW(window_->handle(), WM_NOTIFY, IDC_LISTVIEW1, reinterpret_cast<LPARAM>(&tip));
  EXPECT_EQ(std::wstring(tipText), window_->list().text(1) + L"\r\n" + reason);
}

// The About box, opened in the middle of a search, opens over what the search has done so far,
// and holds the search until it is closed, as a modal box does.
TEST_F(KeyboardTest, TheAboutBoxOpensOverWhatIsCurrentAndHoldsTheSearch) {
  for (int i = 0; i < 40; ++i) folder.write("sub/g" + std::to_string(i) + ".txt", kMarked);
  setText(IDC_TEXT1, folder.path().native());
  bool visible = false;
  LRESULT rows = -1;
  int listed = -1;
  std::wstring shown, status;
  window_testing::ModalAnswer heldTheSearch(nullptr, IDOK);
  // The About box comes in the middle of the search, after a few files have been listed.
  inside.post([&] {
    SendMessageW(window_->handle(), WM_COMMAND, IDM_HELP_ABOUT, 0);
    HWND bar = control(IDC_STATUSBAR1);
    visible = IsWindowVisible(bar) && IsWindowVisible(control(IDC_LISTVIEW1));
    rows = SendMessageW(control(IDC_LISTVIEW1), LVM_GETITEMCOUNT, 0, 0);
    listed = window_->list().Count();
    wchar_t text[512] = {};
    SendMessageW(bar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
    shown = text;
    status = window_->statusText();
  });
  click(IDC_COMMAND2);
  EXPECT_TRUE(heldTheSearch.answered());
  EXPECT_TRUE(visible);
  EXPECT_EQ(rows, listed);
  EXPECT_EQ(shown, status);
  EXPECT_FALSE(shown.empty());
  EXPECT_GE(window_->list().Count(), 40) << "the search ran to its end";
  EXPECT_EQ(window_->statusText(),
            L"Найдено " + std::to_wstring(window_->list().Count()) + L" файла(ов)");
}

TEST_F(KeyboardTest, NoHorizontalScrollBarWhileEveryPathFits) {
  for (int i = 0; i < 60; ++i) {
    window_->onFindFile(folder.write("more" + std::to_string(i) + ".txt", kMarked));
  }
  window_testing::pumpMessages();
  HWND list = control(IDC_LISTVIEW1);
  EXPECT_TRUE(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL);
  EXPECT_FALSE(GetWindowLongPtrW(list, GWL_STYLE) & WS_HSCROLL);
  RECT client;
  GetClientRect(list, &client);
  EXPECT_LE(window_->list().columnWidth(), client.right);
}

TEST_F(KeyboardTest, ANewResolutionLaysTheWindowOutAnew) {
  RECT suggested;
  GetWindowRect(window_->handle(), &suggested);
  suggested.right = suggested.left + (suggested.right - suggested.left) * 3 / 2;
  suggested.bottom = suggested.top + (suggested.bottom - suggested.top) * 3 / 2;
  LOGFONTW before{};
  GetObjectW(window_->font(), sizeof before, &before);
  SendMessageW(window_->handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(window_->dotsPerInch(), 144);
  RECT now;
  GetWindowRect(window_->handle(), &now);
  EXPECT_EQ(now.right - now.left, suggested.right - suggested.left);
  EXPECT_EQ(size(IDC_TEXT1).cx, window::twipsToPixels(4335, 144));
  EXPECT_EQ(size(IDC_COMMAND2).cy, window::twipsToPixels(375, 144));
  LOGFONTW after{};
  GetObjectW(window_->font(), sizeof after, &after);
  EXPECT_EQ(after.lfHeight, -MulDiv(8, 144, 72));
  EXPECT_NE(after.lfHeight, before.lfHeight);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control(IDC_TEXT1), WM_GETFONT, 0, 0)),
            window_->font());
}

TEST(Resources, ManifestAndLanguageAsShipped) {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_TRUE(found);
  const char* data = static_cast<const char*>(LockResource(LoadResource(self, found)));
  const std::string manifest(data, SizeofResource(self, found));
  for (const char* wanted : {"level=\"asInvoker\"", "PerMonitorV2", "<longPathAware",
                             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
  }
  EXPECT_TRUE(FindResourceExW(self, RT_MENU, MAKEINTRESOURCEW(IDR_MAIN_MENU),
                              MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT)));
}

}  // namespace
