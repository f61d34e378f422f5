#pragma once

#include <windows.h>

namespace window {

// A captioned group box that is also the parent of the controls inside it, so that disabling
// it shuts every one of them out. Its children's notifications go on to its own parent.
HWND createFrame(HWND parent, int id, const wchar_t* caption, const RECT& pixels);

}  // namespace window
