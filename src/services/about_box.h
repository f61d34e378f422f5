#pragma once

#include <windows.h>

namespace services {

// Shows the About text in a message box owned by the window. The system wraps a line that is
// wider than it makes the box; the box is widened first (within the monitor) so that no line
// with a link is wrapped, since a link cut in two can be neither read nor copied whole.
void showAboutBox(HWND owner);

}  // namespace services
