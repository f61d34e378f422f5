#pragma once

#include <atomic>
#include <string>

#include "platform/file_system.h"

namespace cli {

enum class Outcome { Pending, Unmarked, Marked, Changed, Failed, Skipped, Duplicate, NotText };

// One file of the run, or one failure or passing-over reported in its place among the files.
// Who may touch it when is said at the queue (ordered_queue.h).
struct Task {
  platform::FileLocation file;
  platform::PathString shown;
  bool foundInWalk = false;
  // Published last: every other field is written before it, and never after.
  std::atomic<Outcome> outcome{Outcome::Pending};
  std::string reason;  // why it failed; why it was left unchanged, for --verbose
  const char* wideMark = nullptr;
  bool identified = false;
  platform::FileIdentity identity;
};

}  // namespace cli
