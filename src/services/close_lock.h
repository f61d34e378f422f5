#pragma once

#include <windows.h>

#include <cstdint>

namespace services {

inline constexpr UINT kScClose = SC_CLOSE;
// The command id that the Close item carries while it is locked.
inline constexpr UINT CLOSE_ID_PARKED = static_cast<UINT>(-10);

// Greys (enable false) or restores (enable true) the window's close button and the Close
// item of its system menu. 0: done, or already in that state; -1: not a window; -2: the
// item's id could not be changed; -3: the id was changed but not the state.
std::int16_t setCloseButtonEnabled(HWND window, bool enable);

}  // namespace services
