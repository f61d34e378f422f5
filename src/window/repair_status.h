#pragma once

#include <string>
#include <vector>

#include "engine/repair.h"

namespace window {

// The status bar's words for what the start repaired of rewrites that an earlier run left cut
// short: how many files were finished or put back, and how many could not be, naming the first
// of them. Empty when there was nothing to repair.
std::wstring repairStatus(const std::vector<engine::RepairReport>& reports);

}  // namespace window
