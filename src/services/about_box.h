#pragma once

#include <windows.h>

namespace services {

// Shows the About text in a message box owned by the window. The system wraps a line that is
// wider than it makes the box; the box is widened first (within the monitor) so that no line
// with a link is wrapped, since a link cut in two can be neither read nor copied whole.
void showAboutBox(HWND owner);

// The same box on a thread of its own, for while a loop runs on the owner's thread: a modal
// box there would hold the loop still until it is closed. One box at a time.
class AboutBoxAside {
 public:
  AboutBoxAside() = default;
  ~AboutBoxAside() { close(); }
  AboutBoxAside(const AboutBoxAside&) = delete;
  AboutBoxAside& operator=(const AboutBoxAside&) = delete;

  // Shows the box, or brings the one already open to the front.
  void show(HWND owner);
  bool open() const;
  // Closes the box if it is open and waits for its thread, handling meanwhile what that thread
  // sends to this one (the owner is enabled again as the box ends).
  void close();

 private:
  static DWORD WINAPI run(void* owner);
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
};

}  // namespace services
