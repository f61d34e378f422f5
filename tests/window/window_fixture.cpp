/*
 * Drives the real main window from the test's own thread by posting and sending window messages,
 * then pumping them until their effects have happened. Work that must happen inside a nested loop
 * gets there through that loop: a posted message carries a callback, and a thread timer answers a
 * modal dialog. SetUp hooks the window into keyboard handling and the pending events handler, and
 * TearDown undoes this before the window goes.
 */
#include "window_fixture.h"

#include <objbase.h>

#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "platform/pending_events.h"
#include "window/layout.h"
#include "window/message_loop.h"

namespace window_testing {
namespace {

constexpr UINT kRunAction = WM_APP + 1;
// A timer made without a window hands its callback no object, so onTimer finds the ModalAnswer
// here. There is one slot, so keep one ModalAnswer alive at a time.
ModalAnswer* activeAnswer = nullptr;

BOOL CALLBACK findDialog(HWND window, LPARAM found) {
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  // #32770 is the system's window class for dialogs. Returning FALSE ends the enumeration at the
  // first match.
  if (lstrcmpW(className, L"#32770") == 0 && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

struct OwnedDialog {
  HWND owner;
  HWND dialog = nullptr;
};

BOOL CALLBACK findOwnedDialog(HWND window, LPARAM found) {
  auto& search = *reinterpret_cast<OwnedDialog*>(found);
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  if (lstrcmpW(className, L"#32770") == 0 && IsWindowVisible(window) &&
      GetWindow(window, GW_OWNER) == search.owner) {
    search.dialog = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND ownedDialog(HWND owner) {
  for (int i = 0; i < 1000; ++i) {
    OwnedDialog search{owner};
    EnumWindows(findOwnedDialog, reinterpret_cast<LPARAM>(&search));
    if (search.dialog != nullptr) return search.dialog;
    // The owner may belong to this thread, and a dialog made on another thread can need it to
    // handle messages before it shows.
    pumpMessages();
    Sleep(10);
  }
  return nullptr;
}

void closeDialog(HWND dialog) {
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  for (int i = 0; i < 1000 && IsWindow(dialog); ++i) {
    pumpMessages();
    Sleep(10);
  }
}

InsidePump::InsidePump()
    : window_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr)) {
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&InsidePump::proc));
}

InsidePump::~InsidePump() { DestroyWindow(window_); }

void InsidePump::post(std::function<void()> action) {
  // The heap copy travels in LPARAM and belongs to the message; proc takes it back into a
  // unique_ptr and frees it after the call.
  PostMessageW(window_, kRunAction, 0,
               reinterpret_cast<LPARAM>(new std::function<void()>(std::move(action))));
}

LRESULT CALLBACK InsidePump::proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunAction) {
    std::unique_ptr<std::function<void()>> action(reinterpret_cast<std::function<void()>*>(lParam));
    (*action)();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

ModalAnswer::ModalAnswer(std::function<void(HWND)> inspect, WPARAM command)
    : inspect_(std::move(inspect)), command_(command) {
  activeAnswer = this;
  // With no window, the system picks the timer's id, so the returned value is the one KillTimer
  // needs.
  timer_ = SetTimer(nullptr, 0, 50, &ModalAnswer::onTimer);
}

ModalAnswer::~ModalAnswer() {
  KillTimer(nullptr, timer_);
  activeAnswer = nullptr;
}

void CALLBACK ModalAnswer::onTimer(HWND, UINT, UINT_PTR, DWORD) {
  ModalAnswer* self = activeAnswer;
  if (self == nullptr || self->answered_) return;
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), findDialog, reinterpret_cast<LPARAM>(&dialog));
  if (dialog == nullptr) return;
  // Set before inspect runs: if inspect pumps messages, the timer can fire again, and the check
  // above then turns it away.
  self->answered_ = true;
  if (self->inspect_) self->inspect_(dialog);
  PostMessageW(dialog, WM_COMMAND, self->command_, 0);
}

std::wstring windowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // One extra place holds the terminator that GetWindowTextW writes: a length of 3 needs 4, and
  // the resize cuts it back to 3.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

void pumpMessages() { window::pumpPendingMessages(); }

void MainWindowTest::waitForRun() {
  // As the program's own loop does: keys go through the window's dialog keys.
  while (window_ != nullptr && window_->handle() != nullptr &&
         window_->state() == window::MainWindow::State::Processing) {
    // Sleeps until a message arrives instead of spinning; the state is checked again after each
    // pump.
    WaitMessage();
    window::pumpPendingMessages();
  }
}

void setModifierKeys(bool ctrl, bool shift) {
  BYTE keys[256];
  GetKeyboardState(keys);
  // The high bit, 0x80, marks a key as down. Other keys keep the state just read.
  keys[VK_CONTROL] = ctrl ? 0x80 : 0;
  keys[VK_LCONTROL] = ctrl ? 0x80 : 0;
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  keys[VK_LSHIFT] = shift ? 0x80 : 0;
  SetKeyboardState(keys);
}

void MainWindowTest::SetUp() {
  window_ = std::make_unique<window::MainWindow>(window::MainWindow::Options{false});
  ASSERT_TRUE(window_->create(GetModuleHandleW(nullptr), SW_SHOWNORMAL));
  window::setKeyboardTarget(window_->handle(), window_->accelerators());
  platform::setPendingEventsHandler(&window::pumpPendingMessages);
  pumpMessages();
}

void MainWindowTest::TearDown() {
  // Key state belongs to the thread, so it would carry over into the next test.
  setModifierKeys(false, false);
  platform::setPendingEventsHandler(nullptr);
  window::setKeyboardTarget(nullptr, nullptr);
  window_.reset();
  pumpMessages();
}

int MainWindowTest::px(float twips) const {
  return window::twipsToPixels(twips, window_->dotsPerInch());
}

void MainWindowTest::drop(const std::vector<std::wstring>& paths) {
  // Starts at 1 for the empty string that ends the list. Paths of 8 and 10 characters need 1 + 9 +
  // 11 = 21; GHND zeroes the memory, so the terminators need no writing.
  std::size_t chars = 1;
  for (const auto& path : paths) chars += path.size() + 1;
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
  files->pFiles = sizeof(DROPFILES);
  files->fWide = TRUE;
  auto* out = reinterpret_cast<wchar_t*>(reinterpret_cast<BYTE*>(files) + sizeof(DROPFILES));
  for (const auto& path : paths) out = std::copy(path.begin(), path.end(), out) + 1;
  GlobalUnlock(memory);
  // The memory handle goes with the message, so it is not freed here.
  PostMessageW(control(IDC_LISTVIEW1), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
  pumpMessages();
}

SIZE MainWindowTest::size(int id) const {
  RECT rect;
  GetWindowRect(control(id), &rect);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void MainWindowTest::pressKey(int id, WORD key) {
  SetFocus(control(id));
  PostMessageW(control(id), WM_KEYDOWN, key, 1);
  pumpMessages();
}

std::set<std::wstring> MainWindowTest::keys() const {
  std::set<std::wstring> result;
  // Positions in the list start at 1.
  for (int i = 1; i <= window_->list().Count(); ++i) {
    std::wstring key;
    window_->list().key(i, key);
    result.insert(key);
  }
  return result;
}

}  // namespace window_testing

int main(int argc, char** argv) {
  // The shell's dialogs need COM in a single-threaded apartment, on the thread that runs the
  // tests.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  CoUninitialize();
  return result;
}
