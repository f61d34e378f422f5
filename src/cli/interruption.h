#pragma once

namespace cli {

// Turns the requests to stop that a terminal and the system send (Ctrl+C, SIGTERM, a closed
// console, ...) into a flag that the run reads between files, so that a file being rewritten is
// finished rather than left half shifted.
class InterruptionGuard {
 public:
  InterruptionGuard();
  ~InterruptionGuard();
  InterruptionGuard(const InterruptionGuard&) = delete;
  InterruptionGuard& operator=(const InterruptionGuard&) = delete;

  // From now on a request to stop no longer ends the process at once: files may be in work.
  void workStarts();
  // The run has printed everything; a console that is closing may now end the process.
  void runEnds();
};

// Asks the run to stop as a signal does, for a reason of its own (a write that failed): files
// in work are finished and no new one is begun. A request that came before it is kept.
void requestStop();
// True once a request to stop has come.
bool interrupted();
// The exit status that the request asks for: 128 plus its signal number (130 for Ctrl+C), 2
// for the run's own; 0 when none came.
int interruptionStatus();

}  // namespace cli
