// The window's controls: made in tab order, placed where the design has them at the window's
// resolution, and the lower frame and the list following the window's size.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "services/size_hook.h"
#include "window/frame.h"
#include "window/layout.h"
#include "window/main_window.h"

namespace window {
namespace {

constexpr DWORD kPushButton = WS_TABSTOP | BS_PUSHBUTTON;

// The designed places and sizes were made for the 8-point dialog font; the system's dialog
// font of that size, at the window's resolution, fits them.
HFONT createDialogFont(int dpi) {
  LOGFONTW font{};
  font.lfHeight = -MulDiv(8, dpi, 72);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  lstrcpynW(font.lfFaceName, L"MS Shell Dlg 2", LF_FACESIZE);
  return CreateFontIndirectW(&font);
}

// The window's resolution: its monitor's where the system tells each window its own.
int windowDpi(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow != nullptr && window != nullptr) {
    if (const UINT dpi = getDpiForWindow(window)) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

BOOL CALLBACK setFontOf(HWND child, LPARAM font) {
  SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
  return TRUE;
}

}  // namespace

int MainWindow::dpiOf(HWND window) { return windowDpi(window); }

HWND MainWindow::addControl(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style,
                            float left, float top, float width, float height, int id,
                            DWORD exStyle) {
  HWND created = CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, px(left),
                                 px(top), px(width), px(height), parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  placed_.push_back(Placed{created, left, top, width, height});
  return created;
}

void MainWindow::applyDpi() {
  HFONT previous = font_;
  font_ = createDialogFont(dpi_);
  for (const Placed& entry : placed_) {
    SetWindowPos(entry.control, nullptr, px(entry.left), px(entry.top), px(entry.width),
                 px(entry.height), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  EnumChildWindows(window_, setFontOf, reinterpret_cast<LPARAM>(font_));
  if (previous != nullptr) DeleteObject(previous);
  widenToCaption(IDC_COMMAND4);
}

// "Очистить список" is the one caption that the dialog font makes as wide as its designed
// button, edge to edge: the button grows on both sides about its designed middle, into the
// gaps beside it, until the caption has the system's room on each side, the button's edge and
// two dialog units (half an average character), and at least what the system finds ideal.
void MainWindow::widenToCaption(int id) {
  HWND button = control(id);
  HDC dc = GetDC(button);
  if (dc == nullptr) return;
  HGDIOBJ previous = SelectObject(dc, font_);
  const std::wstring caption = windowText(button);
  SIZE extent{};
  TEXTMETRICW metrics{};
  const bool measured =
      GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent) &&
      GetTextMetricsW(dc, &metrics);
  SelectObject(dc, previous);
  ReleaseDC(button, dc);
  if (!measured) return;
  const int edge = MulDiv(GetSystemMetrics(SM_CXEDGE), dpi_, 96);
  int wanted = extent.cx + 2 * (edge + metrics.tmAveCharWidth / 2);
  SIZE ideal{};
  if (SendMessageW(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal))) {
    wanted = std::max(wanted, static_cast<int>(ideal.cx));
  }
  RECT rect;
  GetWindowRect(button, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(button), reinterpret_cast<POINT*>(&rect), 2);
  const int grow = wanted - (rect.right - rect.left);
  if (grow <= 0) return;
  SetWindowPos(button, nullptr, rect.left - grow / 2, rect.top, wanted, rect.bottom - rect.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window moved to a monitor of another resolution, or the resolution changed: everything
// is laid out anew for it, in the rectangle the system suggests.
void MainWindow::onDpiChanged(int dpi, const RECT& suggested) {
  if (dpi <= 0 || dpi == dpi_) return;
  const int previous = dpi_;
  dpi_ = dpi;
  services::minTrackWidth = MulDiv(services::minTrackWidth, dpi, previous);
  services::minTrackHeight = MulDiv(services::minTrackHeight, dpi, previous);
  applyDpi();
  list_.setColumnWidth(MulDiv(list_.columnWidth(), dpi, previous));
  SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  onResize();
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Controls are made in tab order: the order of creation is the order of the Tab key.
void MainWindow::createControls() {
  // The upper frame ends where the lower one ends at the designed size: 7575 twips wide, it
  // would stand a pixel or two beyond it.
  const float frame1Width = twips::kClientWidth - 2 * twips::kFrame2Left;
  HWND frame1 = createFrame(window_, IDC_FRAME1, L"Поиск файлов",
                            RECT{px(120), px(120), px(120 + frame1Width), px(120 + 1335)});
  placed_.push_back(Placed{frame1, 120, 120, frame1Width, 1335});
  // Each label has the height of the box it names and its text centred in it; the "..." button
  // has the height of the box beside it.
  addControl(frame1, L"STATIC", L"Путь поиска", SS_RIGHT | SS_CENTERIMAGE, 120, 360, 1095, 285,
             IDC_LABEL1);
  addControl(frame1, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, 1320, 360, 4335, 285, IDC_TEXT1,
             WS_EX_CLIENTEDGE);
  addControl(frame1, L"BUTTON", L"...", kPushButton, 5640, 360, 255, 285, IDC_COMMAND1);
  addControl(frame1, L"BUTTON", L"Включая подкаталоги", WS_TABSTOP | BS_AUTOCHECKBOX, 3120, 840,
             2415, 285, IDC_CHECK1);
  addControl(frame1, L"EDIT", L"*.txt", WS_TABSTOP | ES_AUTOHSCROLL, 1320, 840, 1575, 285,
             IDC_TEXT2, WS_EX_CLIENTEDGE);
  addControl(frame1, L"STATIC", L"Маска", SS_RIGHT | SS_CENTERIMAGE, 120, 840, 1095, 285,
             IDC_LABEL2);
  addControl(frame1, L"BUTTON", L"Остановить", kPushButton, 6120, 720, 1215, 375, IDC_COMMAND3);
  addControl(frame1, L"BUTTON", L"Найти", WS_TABSTOP | BS_DEFPUSHBUTTON, 6120, 240, 1215, 375,
             IDC_COMMAND2);

  HWND frame2 = createFrame(window_, IDC_FRAME2, L"Обработка файлов",
                            RECT{px(120), px(1560), px(120 + 7575), px(1560 + 3975)});
  placed_.push_back(Placed{frame2, 120, 1560, 7575, 3975});
  HWND status = addControl(
      window_, STATUSCLASSNAMEW, L"",
      WS_CLIPSIBLINGS | SBARS_SIZEGRIP | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER, 0, 5625,
      7800, twips::kStatusBarHeight, IDC_STATUSBAR1);
  // One part across the whole bar: simple mode reads back nothing on some systems.
  int wholeWidth = -1;
  SendMessageW(status, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&wholeWidth));
  createStatusTip();

  addControl(frame2, L"BUTTON", L"Очистить список", kPushButton, 240, 360, 1455, 375, IDC_COMMAND4);
  addControl(frame2, L"BUTTON", L"Убрать BOM", kPushButton, 1920, 360, 1695, 375, IDC_COMMAND5);
  HWND restore = addControl(frame2, L"BUTTON", L"Вернуть BOM", kPushButton, 5760, 360, 1575, 375,
                            IDC_COMMAND6);
  ShowWindow(restore, SW_HIDE);  // part of the window, never shown
  addControl(frame2, L"BUTTON", L"Остановить", kPushButton, 3840, 360, 1695, 375, IDC_COMMAND7);
  HWND listView =
      addControl(frame2, WC_LISTVIEWW, L"",
                 WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | LVS_OWNERDATA,
                 twips::kListViewLeft, twips::kListViewTop, twips::kListViewWidth, 3015,
                 IDC_LISTVIEW1, WS_EX_CLIENTEDGE);
  SendMessageW(listView, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP,
               LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.pszText = const_cast<wchar_t*>(L"Путь к файлу");
  column.cx = px(twips::kListViewWidth - 100);
  SendMessageW(listView, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  DragAcceptFiles(listView, TRUE);
  // A plain window procedure in front of the list's own: the common controls' subclassing asks
  // the system for its data on every message, which some systems answer slowly.
  SetWindowLongPtrW(listView, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  listViewProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(listView, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::listProc)));
  list_.attach(listView);
  listViewWidth_ = twips::kListViewWidth;

  dpi_ = dpiOf(window_);
  applyDpi();
}

// The status bar moves first and is drawn afresh where it lands: moved after the frame, it
// would carry along the bits that the growing frame and list had painted over its old place.
// The window's own children clip each other, so none of them paints over a neighbour.
void MainWindow::onResize() {
  RECT client;
  GetClientRect(window_, &client);
  const float width = pixelsToTwips(client.right, dpi_);
  const float height = pixelsToTwips(client.bottom, dpi_);
  const LowerLayout layout = lowerLayout(width, height);
  // Docked to the bottom edge across the whole width.
  const int barHeight = px(twips::kStatusBarHeight);
  SetWindowPos(control(IDC_STATUSBAR1), nullptr, 0, client.bottom - barHeight, client.right,
               barHeight, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
  SetWindowPos(control(IDC_FRAME2), nullptr, 0, 0, px(layout.frame2Width), px(layout.frame2Height),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(control(IDC_LISTVIEW1), nullptr, 0, 0, px(layout.listViewWidth),
               px(layout.listViewHeight), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  listViewWidth_ = layout.listViewWidth;
  // The column fills the list as the list grows or shrinks; a width that the user has set by
  // hand stays while the window keeps its size, which minimizing and restoring it does.
  const SIZE size{client.right, client.bottom};
  if (IsIconic(window_)) {
    list_.fitColumn();
  } else if (size.cx != clientSize_.cx || size.cy != clientSize_.cy) {
    clientSize_ = size;
    list_.setColumnWidth(px(columnWidthFor(listViewWidth_)));
  } else {
    list_.fitColumn();
  }
  // A list that only shrank keeps, on some systems, what its header drew at the old right edge,
  // over the header's divider and the list's own border.
  RedrawWindow(control(IDC_LISTVIEW1), nullptr, nullptr,
               RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
}

}  // namespace window
