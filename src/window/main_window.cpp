#include "window/main_window.h"

#include <commctrl.h>

#include "services/size_hook.h"
#include "window/layout.h"

namespace window {
namespace {

constexpr wchar_t kWindowClass[] = L"BomcutMainWindow";
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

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

void MainWindow::openPaths(std::vector<std::wstring> paths) {
  if (paths.empty() || window_ == nullptr) return;
  pathsToOpen_ = std::move(paths);
  PostMessageW(window_, kOpenPaths, 0, 0);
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

}  // namespace window
