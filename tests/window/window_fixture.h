#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "window/main_window.h"

namespace window_testing {

// Runs code later, from inside whatever loop next lets pending messages run: in the middle
// of a search, a run or a walk when it is posted before the command starts.
class InsidePump {
 public:
  InsidePump();
  ~InsidePump();
  void post(std::function<void()> action);

 private:
  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_;
};

// Answers the next modal dialog of this thread (a message box, the folder picker) from a
// timer that fires inside its modal loop: `inspect` sees the dialog, then `command` closes it.
class ModalAnswer {
 public:
  ModalAnswer(std::function<void(HWND)> inspect, WPARAM command);
  ~ModalAnswer();
  bool answered() const { return answered_; }

 private:
  static void CALLBACK onTimer(HWND, UINT, UINT_PTR, DWORD);
  std::function<void(HWND)> inspect_;
  WPARAM command_;
  UINT_PTR timer_;
  bool answered_ = false;
};

// The dialog that the window owns, made on any thread, once it shows; nullptr when none shows
// within ten seconds.
HWND ownedDialog(HWND owner);
// Closes the dialog as its OK button does and waits, for at most ten seconds, until it is gone.
void closeDialog(HWND dialog);

std::wstring windowText(HWND window);
void pumpMessages();
// Makes the window think that the Ctrl or Shift keys are down (or up again).
void setModifierKeys(bool ctrl, bool shift);

// The real main window, made anew for every test and driven by messages.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  HWND control(int id) const { return window_->control(id); }
  bool enabled(int id) const { return IsWindowEnabled(control(id)) != FALSE; }
  std::wstring text(int id) const { return windowText(control(id)); }
  void setText(int id, const std::wstring& text) { SetWindowTextW(control(id), text.c_str()); }
  // A click as the user makes it: runs the command to its end. A run goes on on a thread of
  // its own; the click waits for it, letting the window's messages run meanwhile.
  void click(int id) {
    SendMessageW(control(id), BM_CLICK, 0, 0);
    waitForRun();
  }
  void waitForRun();
  int px(float twips) const;
  SIZE size(int id) const;
  // Puts the keyboard focus on a control and sends it a key press through the window's loop.
  void pressKey(int id, WORD key);
  // Drops files onto the list as the shell does.
  void drop(const std::vector<std::wstring>& paths);
  // The keys of every entry in the list.
  std::set<std::wstring> keys() const;

  std::unique_ptr<window::MainWindow> window_;
};

}  // namespace window_testing
