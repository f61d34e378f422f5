#pragma once

#include <windows.h>

#include <cstdint>

namespace services {

// The smallest outer size, in pixels, to which the user can drag the hooked window, and the
// window itself; the caller sets all three before installSizeHook.
extern std::int32_t minTrackWidth;
extern std::int32_t minTrackHeight;
extern HWND hookedWindow;
// The window procedure that the hook stands in front of.
extern WNDPROC previousWindowProc;

inline constexpr std::int32_t kDefaultMinTrackWidth = 645;
inline constexpr std::int32_t kDefaultMinTrackHeight = 395;

// Replaces sizes of 0 or less by the defaults, then puts sizeHookProc in front of the
// window's procedure.
void installSizeHook();
// Puts the previous procedure back; does nothing when the hook was never installed.
void removeSizeHook();
LRESULT CALLBACK sizeHookProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace services
