#pragma once

#include <vector>

#include "platform/file_system.h"

namespace cli {

// Windows leaves wildcards in arguments to the program: each PATH whose last component holds
// '*' or '?' stands for the files and folders that match it, in name order; a pattern that
// matches nothing stays as it was written, so that it is reported as missing.
std::vector<platform::PathString> expandWildcards(const std::vector<platform::PathString>& paths,
                                                  platform::FileSystemObject& fileSystem);

}  // namespace cli
