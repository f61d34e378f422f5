#include "window/main_window.h"

#include <commctrl.h>

#include <algorithm>

#include "services/size_hook.h"
#include "window/frame.h"
#include "window/layout.h"

namespace window {
namespace {

constexpr wchar_t kWindowClass[] = L"BomcutMainWindow";
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kPushButton = WS_TABSTOP | BS_PUSHBUTTON;
constexpr UINT kOpenPaths = WM_APP + 1;
// Posted when the focus has moved: the system's own Tab handling sets the buttons' look after
// the control that takes the focus has said so.
constexpr UINT kShowDefaultButton = WM_APP + 2;

bool registerWindowClass(HINSTANCE instance, WNDPROC proc) {
  static const bool registered = [&] {
    INITCOMMONCONTROLSEX controls{sizeof controls,
                                  ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = proc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_BOMCUT));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszMenuName = MAKEINTRESOURCEW(IDR_MAIN_MENU);
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  return registered;
}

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
int dpiOf(HWND window) {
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

std::wstring windowText(HWND control) {
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

MainWindow::~MainWindow() {
  run_.worker.reset();  // after the file in hand
  repair_.reset();
  if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
  if (font_ != nullptr) DeleteObject(font_);
}

bool MainWindow::create(HINSTANCE instance, int show) {
  if (!registerWindowClass(instance, &MainWindow::windowProc)) return false;
  dpi_ = dpiOf(nullptr);
  RECT outer{0, 0, px(twips::kClientWidth), px(twips::kClientHeight)};
  AdjustWindowRectEx(&outer, kWindowStyle, TRUE, 0);
  CreateWindowExW(0, kWindowClass, L"Обработчик UTF8 BOM", kWindowStyle, CW_USEDEFAULT,
                  CW_USEDEFAULT, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                  nullptr, instance, this);
  if (window_ == nullptr) return false;
  accelerators_ = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_ACCELERATORS));
  load();
  ShowWindow(window_, show);
  onResize();
  SetFocus(control(IDC_TEXT1));
  UpdateWindow(window_);
  return true;
}

HWND MainWindow::control(int id) const {
  switch (id) {
    case IDC_FRAME1:
    case IDC_FRAME2:
    case IDC_STATUSBAR1:
      return GetDlgItem(window_, id);
    case IDC_LISTVIEW1:
    case IDC_COMMAND4:
    case IDC_COMMAND5:
    case IDC_COMMAND6:
    case IDC_COMMAND7:
      return GetDlgItem(GetDlgItem(window_, IDC_FRAME2), id);
    default:
      return GetDlgItem(GetDlgItem(window_, IDC_FRAME1), id);
  }
}

int MainWindow::px(float twips) const { return twipsToPixels(twips, dpi_); }

LRESULT CALLBACK MainWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return self->handleMessage(message, wParam, lParam);
}

LRESULT MainWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      createControls();
      return 0;
    case WM_SIZE:
      if (loaded_) onResize();
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == EN_SETFOCUS) {
        PostMessageW(window_, kShowDefaultButton, 0, 0);
        return 0;
      }
      onCommand(LOWORD(wParam));
      return 0;
    case WM_NOTIFY:
      return onNotify(*reinterpret_cast<NMHDR*>(lParam), lParam);
    case DM_GETDEFID:
      return defaultButton();
    case kOpenPaths:
      onOpenPaths();
      return 0;
    case kShowDefaultButton:
      showDefaultButton();
      return 0;
    case WM_DPICHANGED:
      onDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case kRunFileDone:
      onRunFileDone();
      return 0;
    case kRepairDone:
      onRepairDone();
      return 0;
    case WM_TIMER:
      if (wParam == kRefreshTimer) refreshBusyView(this);
      if (wParam == kRepairTimer) onRepairProgress();
      return 0;
    case WM_ENTERIDLE:
    case WM_ENTERSIZEMOVE:
      // A modal box or a drag holds a running search: what the window shows meanwhile is what
      // the search has done so far.
      refreshBusyView(this);
      return DefWindowProcW(window_, message, wParam, lParam);
    case WM_ENTERMENULOOP:
      holdRun();
      return DefWindowProcW(window_, message, wParam, lParam);
    case WM_EXITMENULOOP:
      releaseRun();
      return DefWindowProcW(window_, message, wParam, lParam);
    case WM_ACTIVATE:
      onActivate(LOWORD(wParam) != WA_INACTIVE);
      return 0;
    case WM_SYSCOMMAND:
      // Some systems refuse the close command themselves while the Close item is parked; a
      // close asked for during a search or a run is carried out here, once it has ended.
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        onClose();
        return 0;
      }
      return DefWindowProcW(window_, message, wParam, lParam);
    case WM_CLOSE:
      onClose();
      return 0;
    case WM_QUERYENDSESSION:
      return onQueryEndSession() ? TRUE : FALSE;
    case WM_ENDSESSION:
      onEndSession(wParam != FALSE);
      return 0;
    case WM_DESTROY:
      onUnload();
      return 0;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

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
  HWND listView = addControl(frame2, WC_LISTVIEWW, L"",
                             WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER |
                                 LVS_OWNERDATA,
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
  listViewProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      listView, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::listProc)));
  list_.attach(listView);
  listViewWidth_ = twips::kListViewWidth;

  dpi_ = dpiOf(window_);
  applyDpi();
}

void MainWindow::load() {
  SetWindowTextW(control(IDC_TEXT1), L"");
  SetWindowTextW(control(IDC_TEXT2), L"*.txt");
  SendMessageW(control(IDC_CHECK1), BM_SETCHECK, BST_CHECKED, 0);
  setEnabled(IDC_COMMAND3, false);
  setEnabled(IDC_COMMAND7, false);
  RECT outer;
  GetWindowRect(window_, &outer);
  services::minTrackWidth = outer.right - outer.left;
  services::minTrackHeight = outer.bottom - outer.top;
  services::hookedWindow = window_;
  services::installSizeHook();
  resetList();
  // The first showing lays the window out at the size it was made with: not a change of size.
  RECT client;
  GetClientRect(window_, &client);
  clientSize_ = SIZE{client.right, client.bottom};
  loaded_ = true;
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

void MainWindow::setEnabled(int id, bool enable) {
  HWND target = control(id);
  if (!enable) {
    HWND focus = GetFocus();
    if (focus != nullptr && (focus == target || IsChild(target, focus))) {
      HWND next = focusSuccessor(target);
      SetFocus(next != nullptr ? next : window_);
    }
  }
  EnableWindow(target, enable ? TRUE : FALSE);
}

// The running operation's stop button, then the list when it has entries, then the folder box.
HWND MainWindow::focusSuccessor(HWND leaving) const {
  const int order[] = {state_ == State::Searching    ? IDC_COMMAND3
                       : state_ == State::Processing ? IDC_COMMAND7
                                                     : 0,
                       list_.Count() > 0 ? IDC_LISTVIEW1 : 0, IDC_TEXT1};
  for (int id : order) {
    if (id == 0) continue;
    HWND candidate = control(id);
    if (candidate == leaving || (leaving != nullptr && IsChild(leaving, candidate))) continue;
    if (IsWindowEnabled(candidate) && IsWindowEnabled(GetParent(candidate)) &&
        IsWindowVisible(candidate)) {
      return candidate;
    }
  }
  return nullptr;
}

// As a dialog does: the control that had the focus gets it back when the window is active
// again (after a message box, the folder picker, another program).
void MainWindow::onActivate(bool active) {
  if (!active) {
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(window_, focus)) focusBeforeDeactivation_ = focus;
    return;
  }
  if (IsIconic(window_)) return;
  HWND target = focusBeforeDeactivation_;
  if (target == nullptr || !IsWindow(target) || !IsWindowEnabled(target) ||
      !IsWindowEnabled(GetParent(target))) {
    target = focusSuccessor(nullptr);
  }
  SetFocus(target != nullptr ? target : window_);
}

// A plain window answers for itself what a dialog would. Enter in the folder or the mask box
// presses "Найти"; on a push button it presses that button; in the list it does nothing, since
// a search there would bring back every entry that the user has taken out. The system sends
// IDOK when there is no answer, and no command has that id.
LRESULT MainWindow::defaultButton() const {
  HWND focus = GetFocus();
  if (focus == nullptr) return 0;
  if (focus == control(IDC_TEXT1) || focus == control(IDC_TEXT2)) {
    return MAKELRESULT(IDC_COMMAND2, DC_HASDEFID);
  }
  for (int id :
       {IDC_COMMAND1, IDC_COMMAND2, IDC_COMMAND3, IDC_COMMAND4, IDC_COMMAND5, IDC_COMMAND7}) {
    if (focus == control(id)) return MAKELRESULT(id, DC_HASDEFID);
  }
  return 0;
}

// The button that Enter presses from where the focus is looks like the default button, and no
// other does: some systems give "Найти" its look back only when the focus comes from a button.
void MainWindow::showDefaultButton() {
  HWND focus = GetFocus();
  if (focus == nullptr || !IsChild(window_, focus)) return;  // gone to another window meanwhile
  const LRESULT answer = defaultButton();
  const int id = HIWORD(answer) == DC_HASDEFID ? LOWORD(answer) : 0;
  for (int button : {IDC_COMMAND1, IDC_COMMAND2, IDC_COMMAND3, IDC_COMMAND4, IDC_COMMAND5,
                     IDC_COMMAND6, IDC_COMMAND7}) {
    HWND control = this->control(button);
    const LONG_PTR type = GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
    const LONG_PTR wanted = button == id ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    if (type != wanted) SendMessageW(control, BM_SETSTYLE, static_cast<WPARAM>(wanted), TRUE);
  }
}

void MainWindow::openPaths(std::vector<std::wstring> paths) {
  if (paths.empty() || window_ == nullptr) return;
  pathsToOpen_ = std::move(paths);
  PostMessageW(window_, kOpenPaths, 0, 0);
}

void MainWindow::onEscape() {
  if (state_ == State::Searching && commandAvailable(IDC_COMMAND3)) {
    stopSearchClick();
  } else if (state_ == State::Processing && commandAvailable(IDC_COMMAND7)) {
    stopProcessingClick();
  }
}

void MainWindow::onListSelectionChanged(const NMLISTVIEW& change) {
  if (state_ != State::Idle || change.iItem < 0 || !(change.uChanged & LVIF_STATE)) return;
  if (!(change.uNewState & LVIS_SELECTED) || (change.uOldState & LVIS_SELECTED)) return;
  const std::wstring reason = list_.reason(change.iItem + 1);
  if (!reason.empty()) setStatus(reason);
}

void MainWindow::onListInfoTip(NMLVGETINFOTIPW& tip) {
  const std::wstring reason = list_.reason(tip.iItem + 1);
  if (reason.empty() || tip.cchTextMax <= 0) return;
  const std::wstring text = list_.text(tip.iItem + 1) + L"\r\n" + reason;
  lstrcpynW(tip.pszText, text.c_str(), tip.cchTextMax);
}

void MainWindow::onUnload() {
  services::removeSizeHook();
  if (options_.quitOnClose) PostQuitMessage(0);
}

// A search or a run is a loop beneath this handler: the window must outlive it. The loop is
// stopped as its stop button stops it, after the file or folder in hand, and the close is
// carried out once the loop has ended.
void MainWindow::onClose() {
  if (state_ == State::Repairing) {
    closePending_ = true;  // once the file is whole
    return;
  }
  if (state_ == State::Searching) {
    stopSearchClick();
    closePending_ = true;
    return;
  }
  if (state_ == State::Processing) {
    stopProcessingClick();
    closePending_ = true;
    return;
  }
  if (activeWalks_ > 0) {
    closePending_ = true;
    return;
  }
  DestroyWindow(window_);
}

void MainWindow::closeIfAsked() {
  if (!closePending_ || activeWalks_ > 0) return;
  closePending_ = false;
  PostMessageW(window_, WM_CLOSE, 0, 0);
}

MainWindow::WalkScope::WalkScope(MainWindow& owner) : owner_(owner) { ++owner_.activeWalks_; }

MainWindow::WalkScope::~WalkScope() {
  if (--owner_.activeWalks_ == 0 && owner_.closePending_) {
    owner_.closePending_ = false;
    PostMessageW(owner_.window_, WM_CLOSE, 0, 0);
  }
}

MainWindow::BatchedUpdates::BatchedUpdates(MainWindow& owner)
    : owner_(owner),
      wasDeferred_(owner.list_.viewDeferred()),
      refresh_(&MainWindow::refreshBusyView, &owner) {
  owner_.list_.deferView(true);
  owner_.statusDeferred_ = true;
}

MainWindow::BatchedUpdates::~BatchedUpdates() {
  owner_.list_.deferView(wasDeferred_);
  owner_.statusDeferred_ = wasDeferred_;
  if (!wasDeferred_) owner_.showStatus();
}

void MainWindow::refreshBusyView(void* self) {
  auto& owner = *static_cast<MainWindow*>(self);
  owner.list_.syncView();
  owner.showStatus();
}

bool MainWindow::commandAvailable(int id) const {
  HWND button = control(id);
  return IsWindowEnabled(button) && IsWindowEnabled(GetParent(button));
}

void MainWindow::onCommand(int id) {
  // A disabled button's click can still be pending in the queue when a command disables it;
  // it must not start the command a second time. Enter reaches the default button's command
  // also while the frame around it is shut during a walk.
  switch (id) {
    case IDC_COMMAND1:
      if (commandAvailable(id)) pickFolder();
      break;
    case IDC_COMMAND2:
      if (commandAvailable(id)) find();
      break;
    case IDC_COMMAND3:
      if (commandAvailable(id)) stopSearchClick();
      break;
    case IDC_COMMAND4:
      if (commandAvailable(id)) clearList();
      break;
    case IDC_COMMAND5:
      if (commandAvailable(id)) removeBomRun();
      break;
    case IDC_COMMAND7:
      if (commandAvailable(id)) stopProcessingClick();
      break;
    case IDCANCEL:
      onEscape();
      break;
    case IDM_HELP_ABOUT:
      showAbout();
      break;
  }
}

// The status bar's tip: the whole status, and the details that the bar has no room for.
void MainWindow::createStatusTip() {
  statusTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (statusTip_ == nullptr) return;
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(control(IDC_STATUSBAR1));
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(statusTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  // Lines of their own, as wide as a long path needs.
  SendMessageW(statusTip_, TTM_SETMAXTIPWIDTH, 0, 800);
  SendMessageW(statusTip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
}

LRESULT MainWindow::onNotify(const NMHDR& header, LPARAM lParam) {
  if (header.hwndFrom == statusTip_ && statusTip_ != nullptr) {
    if (header.code == TTN_GETDISPINFOW) {
      auto& info = *reinterpret_cast<NMTTDISPINFOW*>(lParam);
      statusTipText_ = statusDetails_.empty() ? status_ : status_ + L"\r\n" + statusDetails_;
      info.lpszText = statusTipText_.data();
    }
    return 0;
  }
  if (header.idFrom != IDC_LISTVIEW1) return 0;
  switch (header.code) {
    case NM_SETFOCUS:
      PostMessageW(window_, kShowDefaultButton, 0, 0);
      return 0;
    case NM_CUSTOMDRAW:
      return onListCustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
    case LVN_KEYDOWN:
      onListKeyDown(reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey);
      return 0;
    case LVN_GETDISPINFOW:
      list_.onGetDisplayInfo(*reinterpret_cast<NMLVDISPINFOW*>(lParam));
      return 0;
    case LVN_ITEMCHANGED: {
      const auto& change = *reinterpret_cast<const NMLISTVIEW*>(lParam);
      list_.onItemChanged(change);
      onListSelectionChanged(change);
      return 0;
    }
    case LVN_ODFINDITEMW:
      return list_.findByPrefix(*reinterpret_cast<const NMLVFINDITEMW*>(lParam));
    case LVN_ODSTATECHANGED:
      list_.onStateChanged(*reinterpret_cast<const NMLVODSTATECHANGE*>(lParam));
      return 0;
    case LVN_GETINFOTIPW:
      onListInfoTip(*reinterpret_cast<NMLVGETINFOTIPW*>(lParam));
      return 0;
  }
  return 0;
}

LRESULT MainWindow::onListCustomDraw(NMLVCUSTOMDRAW& draw) {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
      const COLORREF color = list_.foreColor(static_cast<int>(draw.nmcd.dwItemSpec) + 1);
      if (color != kNormalColor) draw.clrText = color;
      return CDRF_DODEFAULT;
    }
  }
  return CDRF_DODEFAULT;
}

LRESULT CALLBACK MainWindow::listProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(list, GWLP_USERDATA));
  const WNDPROC own = self->listViewProc_;
  switch (message) {
    case WM_DROPFILES:
      self->onDropFiles(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MOUSEWHEEL:
      // Posted keys and clicks reach a list whose frame is shut all the same; during a walk
      // they would change the selection under it.
      if (!self->listTakesInput()) return 0;
      break;
    case WM_SYSKEYDOWN:
      if (!self->listTakesInput()) return 0;
      // With Alt the key comes as a system key, which the list never reports as pressed.
      if (wParam == VK_DELETE) {
        self->onListKeyDown(VK_DELETE);
        return 0;
      }
      break;
    case WM_NOTIFY:
      // The header tells the list, its parent, when the user has dragged or double-clicked a
      // divider.
      switch (reinterpret_cast<const NMHDR*>(lParam)->code) {
        case HDN_ENDTRACKW:
        case HDN_ENDTRACKA:
        case HDN_DIVIDERDBLCLICKW:
        case HDN_DIVIDERDBLCLICKA:
          self->list_.columnSetByUser();
          break;
      }
      break;
    case WM_NCDESTROY:
      SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
      break;
  }
  return CallWindowProcW(own, list, message, wParam, lParam);
}

void MainWindow::resetList() {
  list_.clear();
  if (!list_.columnByUser()) list_.setColumnWidth(px(columnWidthFor(listViewWidth_)));
  updateBomButtons();
}

// A row that stands for a folder holds nothing to process.
void MainWindow::updateBomButtons() {
  const bool any = list_.fileCount() != 0;
  setEnabled(IDC_COMMAND5, any);
  setEnabled(IDC_COMMAND6, any);
}

void MainWindow::setStatus(const std::wstring& text, const std::wstring& details) {
  status_ = text;
  statusDetails_ = details;
  statusStale_ = true;
  if (!statusDeferred_) showStatus();
}

void MainWindow::showStatus() {
  if (!statusStale_) return;
  statusStale_ = false;
  SendMessageW(control(IDC_STATUSBAR1), SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(status_.c_str()));
}

std::wstring MainWindow::statusText() const {
  if (statusStale_) return status_;
  HWND status = control(IDC_STATUSBAR1);
  const auto length = LOWORD(SendMessageW(status, SB_GETTEXTLENGTHW, 0, 0));
  std::wstring text(length + 1u, L'\0');
  SendMessageW(status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text.data()));
  text.resize(length);
  return text;
}

}  // namespace window
