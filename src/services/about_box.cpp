#include "services/about_box.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "services/about_text.h"

namespace services {
namespace {

// The id that MessageBox gives its text control, on Windows and under Wine alike.
constexpr int kMessageTextId = 0xFFFF;

HHOOK aboutHook = nullptr;

// A device context of a control with the control's font selected, given back on every path.
class ControlDc {
 public:
  explicit ControlDc(HWND control) : control_(control), dc_(GetDC(control)) {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    if (dc_ != nullptr && font != nullptr) previousFont_ = SelectObject(dc_, font);
  }
  ~ControlDc() {
    if (dc_ == nullptr) return;
    if (previousFont_ != nullptr) SelectObject(dc_, previousFont_);
    ReleaseDC(control_, dc_);
  }
  ControlDc(const ControlDc&) = delete;
  ControlDc& operator=(const ControlDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND control_;
  HDC dc_;
  HGDIOBJ previousFont_ = nullptr;
};

std::vector<std::wstring> linkLines() {
  const std::wstring text = aboutText();
  std::vector<std::wstring> lines;
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = text.find(L"\r\n", begin);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(begin, end - begin);
    if (line.find(L"://") != std::wstring::npos) lines.push_back(std::move(line));
    begin = end + 2;
  }
  return lines;
}

// The width, in pixels, of the widest line with a link, drawn on one line as the control
// draws its text; 0 when it cannot be measured.
int widestLinkLine(HWND text) {
  ControlDc dc(text);
  if (dc.get() == nullptr) return 0;
  int widest = 0;
  for (const std::wstring& line : linkLines()) {
    RECT bounds{};
    DrawTextW(dc.get(), line.c_str(), static_cast<int>(line.size()), &bounds,
              DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX);
    widest = std::max(widest, static_cast<int>(bounds.right - bounds.left));
  }
  return widest;
}

RECT rectIn(HWND parent, HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Moves the visible buttons, as one row, to the middle of the box.
void centreButtons(HWND box) {
  std::vector<std::pair<HWND, RECT>> buttons;
  LONG left = LONG_MAX, right = LONG_MIN;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t kind[8] = {};
    if (GetClassNameW(child, kind, 8) == 0 || lstrcmpiW(kind, L"Button") != 0) continue;
    if ((GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) == 0) continue;
    const RECT rect = rectIn(box, child);
    left = std::min(left, rect.left);
    right = std::max(right, rect.right);
    buttons.emplace_back(child, rect);
  }
  if (buttons.empty()) return;
  RECT client{};
  GetClientRect(box, &client);
  const LONG shift = (client.right - (right - left)) / 2 - left;
  if (shift == 0) return;
  for (const auto& [button, rect] : buttons) {
    SetWindowPos(button, nullptr, rect.left + shift, rect.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Some systems (Wine) place the buttons of a message box only after it has been activated:
// they are put in the middle again once the box runs its loop.
constexpr UINT_PTR kCentreTimer = 0xB0C7;
void CALLBACK centreButtonsLater(HWND box, UINT, UINT_PTR timer, DWORD) {
  KillTimer(box, timer);
  centreButtons(box);
}

// Widens the text control and the box by what the widest link line lacks, keeping the box
// centred where it was and on its monitor, and the buttons centred below the text.
void widenForLinks(HWND box) {
  HWND text = GetDlgItem(box, kMessageTextId);
  if (text == nullptr) return;
  RECT client{};
  GetClientRect(text, &client);
  int grow = widestLinkLine(text) - client.right;
  if (grow <= 0) return;
  RECT outer{};
  GetWindowRect(box, &outer);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const LONG room = (monitor.rcWork.right - monitor.rcWork.left) - (outer.right - outer.left);
    grow = std::min(grow, static_cast<int>(std::max<LONG>(room, 0)));
  }
  if (grow <= 0) return;
  const RECT textRect = rectIn(box, text);
  SetWindowPos(text, nullptr, 0, 0, textRect.right - textRect.left + grow,
               textRect.bottom - textRect.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  LONG left = outer.left - grow / 2;
  if (monitor.cbSize != 0 && monitor.rcWork.right > monitor.rcWork.left) {
    left = std::clamp<LONG>(left, monitor.rcWork.left,
                            monitor.rcWork.right - (outer.right - outer.left) - grow);
  }
  SetWindowPos(box, nullptr, left, outer.top, outer.right - outer.left + grow,
               outer.bottom - outer.top, SWP_NOZORDER | SWP_NOACTIVATE);
  centreButtons(box);
  SetTimer(box, kCentreTimer, USER_TIMER_MINIMUM, centreButtonsLater);
}

// The message box is laid out when it is activated for the first time: that is when it can be
// measured and widened, before it is drawn.
LRESULT CALLBACK aboutHookProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && aboutHook != nullptr) {
    const auto box = reinterpret_cast<HWND>(wParam);
    wchar_t kind[8] = {};
    if (GetClassNameW(box, kind, 8) != 0 && lstrcmpW(kind, L"#32770") == 0) {
      HHOOK hook = aboutHook;
      aboutHook = nullptr;
      widenForLinks(box);
      UnhookWindowsHookEx(hook);
      return 0;
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void showAboutBox(HWND owner) {
  aboutHook = SetWindowsHookExW(WH_CBT, aboutHookProc, nullptr, GetCurrentThreadId());
  MessageBoxW(owner, aboutText().c_str(), L"О программе", MB_ICONINFORMATION | MB_OK);
  if (aboutHook != nullptr) {
    UnhookWindowsHookEx(aboutHook);
    aboutHook = nullptr;
  }
}

}  // namespace services
