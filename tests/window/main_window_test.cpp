/*
 * Drives the main window with the messages a user's actions cause, then reads the result back from
 * its controls, menu and dialogs. The fixture makes a new window for each MainWindowTest, while
 * the SizeHook and AboutText tests call the services directly. Design sizes are written in twips
 * and go through px(), so the expectations follow the resolution the window runs at. A test that
 * opens a dialog makes its ModalAnswer first, because the key press or click does not return until
 * the dialog has closed.
 */
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <regex>
#include <vector>

#include "services/about_text.h"
#include "services/close_lock.h"
#include "services/size_hook.h"
#include "window_fixture.h"

namespace {

using window_testing::MainWindowTest;
using window_testing::ModalAnswer;

TEST_F(MainWindowTest, StartsIdleWithTheDesignedTextsAndStates) {
  EXPECT_EQ(window_testing::windowText(window_->handle()), L"Обработчик UTF8 BOM");
  EXPECT_EQ(text(IDC_TEXT1), L"");
  EXPECT_EQ(text(IDC_TEXT2), L"*.txt");
  EXPECT_EQ(SendMessageW(control(IDC_CHECK1), BM_GETCHECK, 0, 0), BST_CHECKED);
  const struct {
    int id;
    const wchar_t* caption;
    bool enabled;
  } controls[] = {{IDC_COMMAND1, L"...", true},
                  {IDC_COMMAND2, L"Найти", true},
                  {IDC_COMMAND3, L"Остановить", false},
                  {IDC_COMMAND4, L"Очистить список", true},
                  {IDC_COMMAND5, L"Убрать BOM", false},
                  {IDC_COMMAND6, L"Вернуть BOM", false},
                  {IDC_COMMAND7, L"Остановить", false},
                  {IDC_CHECK1, L"Включая подкаталоги", true},
                  {IDC_LABEL1, L"Путь поиска", true},
                  {IDC_LABEL2, L"Маска", true},
                  {IDC_FRAME1, L"Поиск файлов", true},
                  {IDC_FRAME2, L"Обработка файлов", true},
                  {IDC_LISTVIEW1, L"", true}};
  for (const auto& c : controls) {
    EXPECT_EQ(text(c.id), c.caption) << c.id;
    EXPECT_EQ(enabled(c.id), c.enabled) << c.id;
  }
  // Being disabled says nothing about being shown, so the hidden state needs its own check.
  EXPECT_FALSE(IsWindowVisible(control(IDC_COMMAND6)));
  // The button type fills only the low bits of the style; without the mask, bits such as WS_CHILD
  // would spoil the comparison.
  EXPECT_EQ(GetWindowLongPtrW(control(IDC_COMMAND2), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_EQ(window_->statusText(), L"");
  EXPECT_EQ(window_->list().Count(), 0);

  wchar_t title[64] = {};
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT;
  column.pszText = title;
  column.cchTextMax = 64;
  // Column 0 is the first column. The list writes its heading into the buffer that pszText points
  // to, at most cchTextMax characters with the terminator.
  ASSERT_TRUE(
      SendMessageW(control(IDC_LISTVIEW1), LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)));
  EXPECT_STREQ(title, L"Путь к файлу");
  // 7235 is the column for a list 7335 twips wide, 15 more than the 7320 that lowerLayout gives
  // for a client width of 7800. At 96 dots per inch it is 482.33, so 482 pixels.
  EXPECT_EQ(window_->list().columnWidth(), px(7235));

  RECT client;
  GetClientRect(window_->handle(), &client);
  EXPECT_EQ(client.right, px(7800));
  EXPECT_EQ(client.bottom, px(6000));
}

// The walk needs the idle state: GetNextDlgTabItem passes over disabled and hidden controls, so
// IDC_COMMAND3, 5, 6 and 7 must not turn up. Each step starts from the control just found, so one
// misplaced control also upsets the steps after it.
TEST_F(MainWindowTest, TabOrderFollowsTheDesign) {
  const int order[] = {IDC_TEXT1,    IDC_COMMAND1, IDC_CHECK1,   IDC_TEXT2,
                       IDC_COMMAND2, IDC_COMMAND4, IDC_LISTVIEW1};
  HWND focus = control(IDC_TEXT1);
  for (std::size_t i = 1; i < std::size(order); ++i) {
    focus = GetNextDlgTabItem(window_->handle(), focus, FALSE);
    EXPECT_EQ(GetDlgCtrlID(focus), order[i]) << "after " << order[i - 1];
  }
}

TEST_F(MainWindowTest, LowerFrameAndListFollowTheWindowSize) {
  HWND main = window_->handle();
  // A client area of 600 x 467 pixels at 96 dots per inch is 9000 x 7005 twips.
  const int width = px(9000), height = px(7005);
  RECT outer{0, 0, width, height};
  // SetWindowPos takes the outer size, so the wanted client area is first grown by the frame, the
  // caption and the menu bar (TRUE). The assertions below stop the test if the client area still
  // differs, since every later number depends on it.
  AdjustWindowRectEx(&outer, GetWindowLongW(main, GWL_STYLE), TRUE, 0);
  SetWindowPos(main, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER);
  RECT client;
  GetClientRect(main, &client);
  ASSERT_EQ(client.right, width);
  ASSERT_EQ(client.bottom, height);

  // Worked in twips: 9000 - 240 = 8760 and 7005 - 2055 = 4950 for the frame, then 8760 - 240 =
  // 8520 and 4950 - 960 = 3990 for the list.
  EXPECT_EQ(size(IDC_FRAME2).cx, px(8760));
  EXPECT_EQ(size(IDC_FRAME2).cy, px(4950));
  EXPECT_EQ(size(IDC_LISTVIEW1).cx, px(8520));
  EXPECT_EQ(size(IDC_LISTVIEW1).cy, px(3990));
  EXPECT_EQ(size(IDC_FRAME1).cx, px(7560)) << "ends where the lower frame ends at load";
  EXPECT_EQ(size(IDC_STATUSBAR1).cx, width);
  EXPECT_EQ(window_->list().columnWidth(), px(8420)) << "the column fills the list as it grows";

  // Clearing the list must leave the column at 8520 - 100 = 8420, not put it back to its width at
  // load.
  click(IDC_COMMAND4);
  EXPECT_EQ(window_->list().columnWidth(), px(8420));

  // A minimised window has a client area of 0 by 0, so these are the values of the zero row in the
  // LowerLayout test. Restoring must bring the list back from them to its earlier width.
  ShowWindow(main, SW_MINIMIZE);
  EXPECT_EQ(size(IDC_FRAME2).cx, px(240));
  EXPECT_EQ(size(IDC_FRAME2).cy, px(2055));
  EXPECT_EQ(size(IDC_LISTVIEW1).cx, 0);
  EXPECT_EQ(size(IDC_LISTVIEW1).cy, px(1095));
  ShowWindow(main, SW_RESTORE);
  EXPECT_EQ(size(IDC_LISTVIEW1).cx, px(8520));
}

// At the designed size, at 96 and at 192 dots per inch: the two frames end at the same place,
// and every caption of the lower frame's buttons keeps clear of its button's edges, as the
// buttons keep clear of each other.
TEST_F(MainWindowTest, FramesEndTogetherAndCaptionsKeepClearOfTheirEdges) {
  HWND main = window_->handle();
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    if (dpi != window_->dotsPerInch()) {
      RECT suggested;
      GetWindowRect(main, &suggested);
      // Both halves of wParam carry the new resolution. The suggested rectangle is the present
      // one, so the message itself asks for no new size; that is set below.
      SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    }
    // px() asks the window for its resolution, so this has to come after the message: 7800 twips
    // are 520 pixels at 96 dots per inch and 1040 at 192.
    RECT outer{0, 0, px(7800), px(6000)};
    AdjustWindowRectEx(&outer, GetWindowLongW(main, GWL_STYLE), TRUE, 0);
    SetWindowPos(main, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    // A resolution changed under a running window leaves it its frame's old metrics, which
    // the size hook's minimum, scaled, exceeds: the frames are compared at the designed size.
    RECT client, upper, lower;
    GetClientRect(main, &client);
    GetWindowRect(control(IDC_FRAME1), &upper);
    GetWindowRect(control(IDC_FRAME2), &lower);
    if (client.right == px(7800)) {
      EXPECT_EQ(upper.left, lower.left);
      EXPECT_EQ(upper.right, lower.right);
    }

    // Two pixels at 96 dots per inch, four at 192. The caption must leave four times that free in
    // its button, 8 or 16 pixels, which is 4 or 8 on either side when centred.
    const int edge = MulDiv(2, dpi, 96);
    RECT previous{};
    for (int id : {IDC_COMMAND4, IDC_COMMAND5, IDC_COMMAND7}) {
      HWND button = control(id);
      HDC dc = GetDC(button);
      const auto buttonFont = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
      // A new device context holds the system font, so the button's own font is selected before
      // measuring, and the old one is put back before the context is released.
      HGDIOBJ font = SelectObject(dc, buttonFont);
      const std::wstring caption = text(id);
      SIZE extent{};
      GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
      SelectObject(dc, font);
      ReleaseDC(button, dc);
      RECT rect;
      GetWindowRect(button, &rect);
      EXPECT_GE(rect.right - rect.left, extent.cx + 4 * edge) << id;
      // A right edge of 0 marks the first button, which has no neighbour to its left to compare
      // with.
      if (previous.right != 0) {
        EXPECT_GT(rect.left, previous.right) << id;
      }
      previous = rect;
    }
    RECT list;
    GetWindowRect(control(IDC_LISTVIEW1), &list);
    // From here previous holds the leftmost button again, to check that it starts to the right of
    // the list's left edge.
    GetWindowRect(control(IDC_COMMAND4), &previous);
    EXPECT_GT(previous.left, list.left);
  }
}

TEST_F(MainWindowTest, CannotBeMadeSmallerThanAtLoad) {
  HWND main = window_->handle();
  RECT atLoad;
  GetWindowRect(main, &atLoad);
  // The hook's limits are outer sizes, frame and caption included, so they are compared with the
  // window rectangle and not with the client area.
  EXPECT_EQ(services::minTrackWidth, atLoad.right - atLoad.left);
  EXPECT_EQ(services::minTrackHeight, atLoad.bottom - atLoad.top);

  // 100 by 80 is below the limit both ways, so the window is expected to stop at its size at load.
  SetWindowPos(main, nullptr, 0, 0, 100, 80, SWP_NOMOVE | SWP_NOZORDER);
  RECT now;
  GetWindowRect(main, &now);
  EXPECT_EQ(now.right - now.left, atLoad.right - atLoad.left);
  EXPECT_EQ(now.bottom - now.top, atLoad.bottom - atLoad.top);

  SetWindowPos(main, nullptr, 0, 0, 1000, 800, SWP_NOMOVE | SWP_NOZORDER);
  GetWindowRect(main, &now);
  EXPECT_EQ(now.right - now.left, 1000) << "growing is not limited";
}

// The hook takes its window and limits from variables in services, so they are set before
// installing. Installing writes the defaults 645 and 395 over values of zero or less, each
// dimension by itself: -5 by 1 becomes 645 by 1, since 1 is small but positive. The window
// procedure is noted beforehand to prove that removal puts the same one back.
TEST(SizeHook, ReplacesOnlySizesOfZeroOrLessAndRemovesCleanly) {
  const struct {
    std::int32_t width, height, expectedWidth, expectedHeight;
  } cases[] = {{0, 0, 645, 395}, {700, 0, 700, 395}, {-5, 1, 645, 1}, {1, 1, 1, 1}};
  for (const auto& c : cases) {
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    const auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    services::minTrackWidth = c.width;
    services::minTrackHeight = c.height;
    services::hookedWindow = window;
    services::installSizeHook();
    EXPECT_EQ(services::minTrackWidth, c.expectedWidth);
    EXPECT_EQ(services::minTrackHeight, c.expectedHeight);
    MINMAXINFO limits{};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, c.expectedWidth);
    EXPECT_EQ(limits.ptMinTrackSize.y, c.expectedHeight);
    services::removeSizeHook();
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)), original);
    services::removeSizeHook();  // a second removal must not install an empty procedure
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)), original);
    DestroyWindow(window);
  }
}

MENUITEMINFOW closeItem(HWND window, UINT id, bool& found) {
  MENUITEMINFOW item{};
  item.cbSize = sizeof item;
  item.fMask = MIIM_STATE | MIIM_ID | MIIM_STRING;
  wchar_t caption[64] = {};
  item.dwTypeData = caption;
  item.cch = 64;
  // FALSE looks the item up by its command id and not by its position, so found tells whether the
  // menu holds an item with that id at this moment.
  found = GetMenuItemInfoW(GetSystemMenu(window, FALSE), id, FALSE, &item) != 0;
  return item;
}

// Locking is expected to swap the item's id from SC_CLOSE to CLOSE_ID_PARKED in place and grey it;
// unlocking reverses both. The call returns 0 on success, also when there is nothing to change,
// and -1 for a window that no longer exists.
TEST_F(MainWindowTest, CloseLockParksTheCloseItemAndGivesItBack) {
  HWND main = window_->handle();
  HMENU menu = GetSystemMenu(main, FALSE);
  // The position is noted while the item still has its usual id; after locking, the parked id has
  // to be found at this same index.
  const int closePlace = [&] {
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      if (GetMenuItemID(menu, i) == SC_CLOSE) return i;
    }
    return -1;
  }();
  ASSERT_GE(closePlace, 0);
  // Grey bits already set and a higher bit: unlocking clears the first, keeps the second.
  MENUITEMINFOW preset{};
  preset.cbSize = sizeof preset;
  preset.fMask = MIIM_STATE;
  GetMenuItemInfoW(menu, SC_CLOSE, FALSE, &preset);
  // The two low bits hold the greyed state (MFS_GRAYED is 3) and are cleared here. From a state of
  // 0 this gives 0x80, set as 0x83, and unlocking has to lead back to 0x80.
  const UINT higherBits = (preset.fState & ~3u) | MFS_HILITE;
  preset.fState = higherBits | MFS_GRAYED;
  SetMenuItemInfoW(menu, SC_CLOSE, FALSE, &preset);

  bool found = false;
  EXPECT_EQ(services::setCloseButtonEnabled(main, false), 0);
  MENUITEMINFOW item = closeItem(main, services::CLOSE_ID_PARKED, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(item.fState & 3u, 3u);
  EXPECT_EQ(GetMenuItemID(menu, closePlace), services::CLOSE_ID_PARKED) << "same place";
  closeItem(main, SC_CLOSE, found);
  EXPECT_FALSE(found);

  EXPECT_EQ(services::setCloseButtonEnabled(main, false), 0) << "already locked";
  closeItem(main, services::CLOSE_ID_PARKED, found);
  EXPECT_TRUE(found);

  EXPECT_EQ(services::setCloseButtonEnabled(main, true), 0);
  item = closeItem(main, SC_CLOSE, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(item.fState & 3u, 0u);
  EXPECT_EQ(item.fState & ~3u, higherBits);
  EXPECT_FALSE(std::wstring(item.dwTypeData).empty());

  EXPECT_EQ(services::setCloseButtonEnabled(main, true), 0) << "already unlocked";
  closeItem(main, SC_CLOSE, found);
  EXPECT_TRUE(found);

  // Making and destroying a window yields a handle that was once real but now names nothing.
  HWND gone = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(gone);
  EXPECT_EQ(services::setCloseButtonEnabled(gone, false), -1);
}

TEST_F(MainWindowTest, F1ShowsTheAboutText) {
  std::wstring title, message;
  ModalAnswer answer(
      [&](HWND box) {
        title = window_testing::windowText(box);
        // 0xFFFF is the id a message box gives to the control with its text.
        message = window_testing::windowText(GetDlgItem(box, 0xFFFF));
      },
      IDOK);
  pressKey(IDC_TEXT1, VK_F1);
  ASSERT_TRUE(answer.answered());
  EXPECT_EQ(title, L"О программе");
  EXPECT_EQ(message, services::aboutText());
}

// The lines of the About box that hold a link and would not fit its text control on one line,
// measured as that control draws its text.
std::vector<std::wstring> wrappedLinks(HWND box, bool& measured) {
  std::vector<std::wstring> wrapped;
  HWND text = GetDlgItem(box, 0xFFFF);
  RECT client{};
  GetClientRect(text, &client);
  HDC dc = GetDC(text);
  HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0)));
  const std::wstring all = window_testing::windowText(text);
  for (std::size_t begin = 0; begin < all.size();) {
    std::size_t end = all.find(L"\r\n", begin);
    if (end == std::wstring::npos) end = all.size();
    const std::wstring line = all.substr(begin, end - begin);
    if (line.find(L"://") != std::wstring::npos) {
      RECT bounds{};
      // DT_CALCRECT draws nothing and only sets bounds to the size needed; DT_SINGLELINE keeps the
      // text from being broken, so bounds.right is its full width.
      DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &bounds,
                DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX);
      // Stays false when no link line turns up, so that the caller can tell an empty result from a
      // text that was never measured.
      measured = bounds.right > 0;
      if (bounds.right > client.right) wrapped.push_back(line);
    }
    begin = end + 2;
  }
  if (previous != nullptr) SelectObject(dc, previous);
  ReleaseDC(text, dc);
  return wrapped;
}

TEST_F(MainWindowTest, TheAboutBoxShowsEachLinkOnOneLine) {
  std::vector<std::wstring> wrapped;
  bool measured = false;
  ModalAnswer answer([&](HWND box) { wrapped = wrappedLinks(box, measured); }, IDOK);
  pressKey(IDC_TEXT1, VK_F1);
  ASSERT_TRUE(answer.answered());
  EXPECT_TRUE(measured);
  for (const std::wstring& line : wrapped) ADD_FAILURE() << "wrapped: " << line.c_str();
}

// The text must end with a line break, because the loop expects one after each line. Thirteen
// breaks therefore make thirteen lines, with no empty one after the last.
TEST(AboutText, ThirteenLinesWithTheLabelsAligned) {
  const std::wstring text = services::aboutText();
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), L"\r\n");
  std::vector<std::wstring> lines;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = text.find(L"\r\n", begin);
    ASSERT_NE(end, std::wstring::npos);
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 2;
  }
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], L"Программа предназначена для удаления сигнатуры файлов в UTF8");
  EXPECT_EQ(lines[6], L"");
  EXPECT_TRUE(std::regex_match(
      lines[7], std::wregex(L"  Текущая версия программы: [0-9]+\\.[0-9]+\\.[0-9]+")))
      << lines[7].c_str();
  EXPECT_TRUE(std::regex_match(
      lines[8], std::wregex(L"               Дата сборки: [1-9][0-9]? (января|февраля|марта|"
                            L"апреля|мая|июня|июля|августа|сентября|октября|ноября|декабря) "
                            L"[0-9]{4} года")))
      << lines[8].c_str();
  // Labels are padded on the left so that the colons line up: 2 spaces and 24 characters put the
  // first colon at index 26, 15 spaces and 11 characters the second. A space follows at 27, and
  // the value starts at 28, so a line of 28 characters would have none.
  for (std::size_t i = 7; i < 13; ++i) {
    EXPECT_EQ(lines[i].find(L':'), 26u) << i;
    EXPECT_EQ(lines[i][27], L' ') << i;
    EXPECT_GT(lines[i].size(), 28u) << i;
  }
  EXPECT_EQ(lines[9].substr(0, 28), L"                     Автор: ");
}

BOOL CALLBACK collectText(HWND child, LPARAM found) {
  *reinterpret_cast<std::wstring*>(found) += window_testing::windowText(child) + L"|";
  // TRUE keeps the enumeration going, so that the texts of all child windows are joined, with a
  // bar after each.
  return TRUE;
}

TEST_F(MainWindowTest, FolderPickerCancelledLeavesTheFolderBox) {
  setText(IDC_TEXT1, L"keep me");
  std::wstring prompt;
  ModalAnswer answer(
      [&](HWND dialog) {
        EnumChildWindows(dialog, collectText, reinterpret_cast<LPARAM>(&prompt));
      },
      IDCANCEL);
  click(IDC_COMMAND1);
  ASSERT_TRUE(answer.answered());
  EXPECT_EQ(text(IDC_TEXT1), L"keep me");
  EXPECT_NE(prompt.find(L"Выбор каталога"), std::wstring::npos) << prompt.c_str();
}

TEST_F(MainWindowTest, FolderPickerAcceptedFillsTheFolderBox) {
  ModalAnswer answer(
      [](HWND dialog) {
        // TRUE says that lParam is a path and not an item id list. The folder is selected during
        // the inspection, before IDOK is posted to accept it.
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(L"C:\\windows"));
      },
      IDOK);
  click(IDC_COMMAND1);
  ASSERT_TRUE(answer.answered());
  // The comparison ignores case, as the picker may spell the folder differently from the path it
  // was given.
  EXPECT_EQ(lstrcmpiW(text(IDC_TEXT1).c_str(), L"C:\\windows"), 0) << text(IDC_TEXT1).c_str();
}

}  // namespace
