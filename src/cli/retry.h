#pragma once

#include <chrono>
#include <thread>

namespace cli {

// How long a file that another open shuts out is tried again before the run gives up on it,
// in doubling waits of 2 ms and more.
enum class BusyPatience {
  // About 60 ms: what another program (a virus scanner, an indexer) usually takes.
  Short,
  // About 1 s, for the rewrite's exclusive open: the other open may be this run's own probe of
  // the same file under another path, which has it open for as long as the scheduler keeps its
  // thread waiting, tens of milliseconds on a loaded machine, and then finds the file taken.
  Long,
};

template <typename Attempt, typename IsBusy>
auto retryWhileBusy(Attempt attempt, IsBusy isBusy, BusyPatience patience = BusyPatience::Short) {
  const int longest = patience == BusyPatience::Short ? 32 : 512;
  auto result = attempt();
  for (int delay = 2; delay <= longest && isBusy(result); delay *= 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    result = attempt();
  }
  return result;
}

}  // namespace cli
