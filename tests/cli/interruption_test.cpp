#include "cli/interruption.h"

#include <gtest/gtest.h>

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
// Where the next handle of the process goes: a handle given back is the first to be given
// out again, so this stays where it is while nothing is held.
std::uintptr_t nextHandle() {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(event);
  return reinterpret_cast<std::uintptr_t>(event);
}
#endif

// Every run makes its guard, and every guard what it holds for a closing console: a guard
// gives back what it took.
TEST(InterruptionGuard, GivesBackWhatItTook) {
#ifdef _WIN32
  const std::uintptr_t before = nextHandle();
  for (int i = 0; i < 64; ++i) {
    cli::InterruptionGuard guard;
    guard.workStarts();
    guard.runEnds();
  }
  const std::uintptr_t after = nextHandle();
  // A handle is 4 apart from the next; a few more may have gone to the system's own use.
  EXPECT_LT(after, before + 8 * 4) << "64 guards kept " << (after - before) / 4 << " handles";
#else
  GTEST_SKIP() << "a guard holds nothing but the signal handlers here";
#endif
}

}  // namespace
