// The status bar: one text across the bar, shown a few times a second during a long loop,
// with a tip that adds what the bar has no room for.
#include <windows.h>
#include <commctrl.h>

#include "window/main_window.h"

namespace window {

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

void MainWindow::onStatusTip(NMTTDISPINFOW& info) {
  statusTipText_ = statusDetails_.empty() ? status_ : status_ + L"\r\n" + statusDetails_;
  info.lpszText = statusTipText_.data();
}

}  // namespace window
