#pragma once

#include "cli/options.h"

namespace cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFound = 1;
inline constexpr int kExitFailed = 2;
inline constexpr int kExitUsage = 64;

// Runs the command line and gives its exit status.
int run(const std::vector<platform::PathString>& arguments);

}  // namespace cli
