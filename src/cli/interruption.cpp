#include "cli/interruption.h"

#include <atomic>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace cli {
namespace {

// Written from a signal handler or the console's handler thread, so lock-free atomics only.
std::atomic<int> requestedSignal{0};
// In requestedSignal: the run's own request, no signal's.
constexpr int kOwnRequest = -1;
std::atomic<bool> working{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

#ifdef _WIN32
constexpr int kSignalInterrupt = 2;
constexpr int kSignalHangUp = 1;
constexpr int kSignalBreak = 21;
// How long a closing console waits for the run; the system ends the process after 5 s.
constexpr DWORD kCloseWaitMilliseconds = 4500;

// Set when the run has printed everything; made by the guard and closed by it.
std::atomic<HANDLE> runEnded{nullptr};

BOOL WINAPI onConsoleControl(DWORD event) {
  const bool closing =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  const int signal = event == CTRL_C_EVENT       ? kSignalInterrupt
                     : event == CTRL_BREAK_EVENT ? kSignalBreak
                                                 : kSignalHangUp;
  int none = 0;
  requestedSignal.compare_exchange_strong(none, signal);
  if (!working.load()) ExitProcess(128 + signal);
  // The process ends when this handler returns from a close: hold it until the file in work
  // is whole and the summary is out.
  if (const HANDLE ended = runEnded.load(); closing && ended != nullptr) {
    WaitForSingleObject(ended, kCloseWaitMilliseconds);
  }
  return TRUE;
}
#else
// Every signal whose default action ends the process and that a user, a terminal, a shell's
// limits or a service manager sends to ask for an end; SIGPIPE is ignored instead, so that a
// reader that goes away shows as a failed write.
constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                            SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPWR
                            SIGPWR
#endif
};

void onSignal(int signal) {
  int none = 0;
  requestedSignal.compare_exchange_strong(none, signal);
  // Before any file is in work there is nothing to finish, and the program may be waiting for
  // a list on standard input that will never end.
  if (!working.load()) _exit(128 + signal);
}

// The signals that this run handles: those that were ignored when it started (nohup, a shell's
// background job) stay ignored, as whoever started it asked.
bool handled[std::size(kSignals)] = {};
#endif

}  // namespace

InterruptionGuard::InterruptionGuard() {
  requestedSignal = 0;
  working = false;
#ifdef _WIN32
  runEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // Restarted calls keep every read and write whole; the flag is read between files.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction previous {};
    handled[i] = sigaction(kSignals[i], nullptr, &previous) == 0 &&
                 previous.sa_handler != SIG_IGN && sigaction(kSignals[i], &action, nullptr) == 0;
  }
#endif
}

InterruptionGuard::~InterruptionGuard() {
  runEnds();
#ifdef _WIN32
  SetConsoleCtrlHandler(onConsoleControl, FALSE);
  // Closed only once it is set and the handler is gone: a handler still waiting on it has been
  // let go already.
  if (const HANDLE ended = runEnded.exchange(nullptr); ended != nullptr) CloseHandle(ended);
#else
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (handled[i]) sigaction(kSignals[i], &action, nullptr);
    handled[i] = false;
  }
#endif
}

void InterruptionGuard::workStarts() {
  working = true;
  // A request that came while the list was read ends the run before its first file.
}

void InterruptionGuard::runEnds() {
#ifdef _WIN32
  if (const HANDLE ended = runEnded.load(); ended != nullptr) SetEvent(ended);
#endif
}

void requestStop() {
  int none = 0;
  requestedSignal.compare_exchange_strong(none, kOwnRequest);
}

bool interrupted() { return requestedSignal.load() != 0; }

int interruptionStatus() {
  const int signal = requestedSignal.load();
  if (signal == kOwnRequest) return 2;
  return signal == 0 ? 0 : 128 + signal;
}

}  // namespace cli
