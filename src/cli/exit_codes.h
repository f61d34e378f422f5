#pragma once

namespace cli {

// bomcut-cli's exit statuses, for a run over files and for the filter alike.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFound = 1;  // with --check: a file to change was found
inline constexpr int kExitFailed = 2;
inline constexpr int kExitUsage = 64;

}  // namespace cli
