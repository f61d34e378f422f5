#pragma once

#include <optional>

#include "cli/options.h"

namespace cli {

// With "-" as the only path, bomcut-cli is a filter: standard input is copied to standard
// output with the leading mark removed (with --add: put in front of UTF-8 text that lacks it),
// every other byte as it came. Gives the exit status when the command line asks for the filter,
// or for "-" in a way that cannot be served; nothing when it names files only.
std::optional<int> runFilterIfAsked(const Options& options);

}  // namespace cli
