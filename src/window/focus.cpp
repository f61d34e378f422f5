// Where the keyboard focus goes and what Enter and Escape press, as a dialog has it.
#include <windows.h>

#include "window/main_window.h"

namespace window {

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

void MainWindow::onEscape() {
  if (state_ == State::Searching && commandAvailable(IDC_COMMAND3)) {
    stopSearchClick();
  } else if (state_ == State::Processing && commandAvailable(IDC_COMMAND7)) {
    stopProcessingClick();
  }
}

bool MainWindow::commandAvailable(int id) const {
  HWND button = control(id);
  return IsWindowEnabled(button) && IsWindowEnabled(GetParent(button));
}

}  // namespace window
