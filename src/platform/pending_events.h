#pragma once

namespace platform {

// Lets the host (the window) handle everything that is pending, then returns. Long loops call
// it once per step so that the window stays responsive; without a host it does nothing.
void processPendingEvents();

using PendingEventsHandler = void (*)();
// Installs the host's handler (nullptr for none) and returns the previous one.
PendingEventsHandler setPendingEventsHandler(PendingEventsHandler handler);

}  // namespace platform
