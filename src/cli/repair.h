#pragma once

#include <vector>

#include "platform/file_system.h"

namespace cli {

// Finishes or puts back every rewrite that an earlier run left cut short, of the files under
// `only` (all of them when it is empty), and says on standard error what became of each.
// False when one could not be repaired. Unless the repair is what was `asked` for, records
// kept are counted in one line (none with quiet); a repair that failed is always said.
bool repairFirst(platform::FileSystemObject& fileSystem,
                 const std::vector<platform::PathString>& only, bool quiet, bool asked);

}  // namespace cli
