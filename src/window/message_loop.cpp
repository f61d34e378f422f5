/*
 * Dispatches the thread's window messages, both from the main loop and from long loops that call
 * pumpPendingMessages as they work. While a BusyRefresh lives, its callback is registered here; a
 * pump first runs the callbacks if due, then limits how often it drains the queue. Both routes
 * share dispatch and its keyboard target.
 */
#include "window/message_loop.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace window {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRefreshInterval = std::chrono::milliseconds(200);
constexpr auto kPumpInterval = std::chrono::milliseconds(8);

HWND keyboardTarget = nullptr;
HACCEL keyboardAccelerators = nullptr;

struct Refresher {
  void (*refresh)(void*);
  void* context;
};
std::vector<Refresher> refreshers;
Clock::time_point lastRefresh;
Clock::time_point lastPump;

void refreshIfDue() {
  if (refreshers.empty()) return;
  if (Clock::now() - lastRefresh < kRefreshInterval) return;
  // A copy: a refresh may let a loop of its own end.
  const std::vector<Refresher> due = refreshers;
  for (const Refresher& entry : due) entry.refresh(entry.context);
  // Counted from the end of the refresh: drawing a list can itself take tens of milliseconds,
  // and the loop must get most of the time.
  lastRefresh = Clock::now();
}

void dispatch(MSG& message) {
  if (keyboardTarget != nullptr && IsWindow(keyboardTarget)) {
    // Accelerators go first, because IsDialogMessageW may consume the same keys for dialog
    // navigation.
    if (keyboardAccelerators != nullptr &&
        TranslateAcceleratorW(keyboardTarget, keyboardAccelerators, &message)) {
      return;
    }
    if (IsDialogMessageW(keyboardTarget, &message)) return;
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

}  // namespace

void setKeyboardTarget(HWND window, HACCEL accelerators) {
  keyboardTarget = window;
  keyboardAccelerators = accelerators;
}

int runMessageLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) dispatch(message);
  return static_cast<int>(message.wParam);
}

void pumpPendingMessages() {
  refreshIfDue();
  if (!refreshers.empty()) {
    const auto now = Clock::now();
    // A call 5 ms after the last drain returns at once; with no refresher registered, every call
    // drains the queue.
    if (now - lastPump < kPumpInterval) return;
    lastPump = now;
  }
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // PeekMessageW has already removed the quit message, so it is posted again for the outer
      // loop to end with the same exit code.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    dispatch(message);
  }
}

BusyRefresh::BusyRefresh(void (*refresh)(void*), void* context)
    : refresh_(refresh), context_(context) {
  if (refreshers.empty()) lastRefresh = Clock::now();
  lastPump = Clock::time_point();
  refreshers.push_back(Refresher{refresh, context});
}

BusyRefresh::~BusyRefresh() {
  const auto it = std::find_if(refreshers.begin(), refreshers.end(), [&](const Refresher& r) {
    return r.refresh == refresh_ && r.context == context_;
  });
  if (it != refreshers.end()) refreshers.erase(it);
  // Called regardless of the 200 ms interval, so changes since the last refresh still get shown.
  refresh_(context_);
}

}  // namespace window
