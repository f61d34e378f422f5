#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/report.h"

namespace cli {

// One of our texts with a number in its %s, as the number takes it in English: "%s file"
// for 1, "%s files" otherwise (the Russian catalog has one form for both).
std::string count(long number, const char* one, const char* many);

// The run's last line: what was found or changed, under which masks when a folder was searched
// (so that a check that kept the default mask says what it looked at), what failed, and the
// files in other encodings that were left alone, and the files kept online only that were passed
// over unopened.
std::string summaryLine(const Options& options, const RunCounts& counts,
                        const std::vector<platform::PathString>& masks, bool searchedFolders,
                        long onlineOnly = 0);

}  // namespace cli
