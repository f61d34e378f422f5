#pragma once

#include <chrono>
#include <thread>

namespace cli {

// A file that another open shuts out is often free a moment later: this run's own probe of the
// same file under another path, a virus scanner, an indexer. Waits about 60 ms in all.
template <typename Attempt, typename IsBusy>
auto retryWhileBusy(Attempt attempt, IsBusy isBusy) {
  auto result = attempt();
  for (int delay = 2; delay <= 32 && isBusy(result); delay *= 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    result = attempt();
  }
  return result;
}

}  // namespace cli
