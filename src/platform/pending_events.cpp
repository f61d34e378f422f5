/*
 * Keeps one handler for the whole program, none at first; the returned previous one lets a caller
 * restore it.
 */
#include "platform/pending_events.h"

namespace platform {
namespace {

PendingEventsHandler handler = nullptr;

}  // namespace

void processPendingEvents() {
  if (handler != nullptr) handler();
}

PendingEventsHandler setPendingEventsHandler(PendingEventsHandler newHandler) {
  PendingEventsHandler previous = handler;
  handler = newHandler;
  return previous;
}

}  // namespace platform
