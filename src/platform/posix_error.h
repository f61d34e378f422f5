#pragma once

#include "platform/file_system.h"

namespace platform {

// The error that `code` (an errno value) stands for, in the system's own words.
SystemError errorFromErrno(int code);

}  // namespace platform
