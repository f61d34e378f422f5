#include "window/message_loop.h"

#include <chrono>
#include <vector>

namespace window {
namespace {

constexpr auto kRefreshInterval = std::chrono::milliseconds(200);

HWND keyboardTarget = nullptr;
HACCEL keyboardAccelerators = nullptr;

struct Batched {
  HWND control;
  void (*beforeRefresh)(void*);
  void* context;
};
std::vector<Batched> batched;
std::chrono::steady_clock::time_point lastRefresh;

void refresh(const Batched& entry, bool keepBatching) {
  if (!IsWindow(entry.control)) return;
  SendMessageW(entry.control, WM_SETREDRAW, TRUE, 0);
  if (entry.beforeRefresh != nullptr) entry.beforeRefresh(entry.context);
  RedrawWindow(entry.control, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
  if (keepBatching) SendMessageW(entry.control, WM_SETREDRAW, FALSE, 0);
}

void refreshBatchedControls() {
  if (batched.empty()) return;
  if (std::chrono::steady_clock::now() - lastRefresh < kRefreshInterval) return;
  for (const Batched& entry : batched) refresh(entry, true);
  // Counted from the end of the refresh: a refresh of a long list can itself take tens of
  // milliseconds, and the loop must get most of the time.
  lastRefresh = std::chrono::steady_clock::now();
}

void dispatch(MSG& message) {
  if (keyboardTarget != nullptr && IsWindow(keyboardTarget)) {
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
  refreshBatchedControls();
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    dispatch(message);
  }
}

RedrawBatch::RedrawBatch(HWND control, void (*beforeRefresh)(void*), void* context)
    : control_(control), owner_(true) {
  for (const Batched& entry : batched) {
    if (entry.control == control) owner_ = false;  // nested in a batch of the same control
  }
  if (!owner_) return;
  if (batched.empty()) lastRefresh = std::chrono::steady_clock::now();
  batched.push_back(Batched{control, beforeRefresh, context});
  SendMessageW(control, WM_SETREDRAW, FALSE, 0);
}

RedrawBatch::~RedrawBatch() {
  if (!owner_) return;
  for (auto it = batched.begin(); it != batched.end(); ++it) {
    if (it->control == control_) {
      const Batched entry = *it;
      batched.erase(it);
      refresh(entry, false);
      break;
    }
  }
}

}  // namespace window
