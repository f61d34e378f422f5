#pragma once

#include "cli/options.h"

namespace cli {

// Runs the command line and gives its exit status.
int run(const std::vector<platform::PathString>& arguments);

}  // namespace cli
