// The list view of the candidates: its notifications, its drawing, its own keys and clicks,
// and the two list operations that the commands call.
#include <windows.h>
#include <commctrl.h>

#include "window/layout.h"
#include "window/main_window.h"

namespace window {

LRESULT MainWindow::onNotify(const NMHDR& header, LPARAM lParam) {
  if (header.hwndFrom == statusTip_ && statusTip_ != nullptr) {
    if (header.code == TTN_GETDISPINFOW) onStatusTip(*reinterpret_cast<NMTTDISPINFOW*>(lParam));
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

}  // namespace window
