#pragma once

#include "platform/path.h"

namespace platform {

// Whether a file name (not a path) matches a mask in the platform's wildcard dialect:
// fnmatch on POSIX; on Windows '*' and '?' with letter case ignored, as the file API has them
// (without its matching through short names, which only the file API itself can do).
bool nameMatches(const PathString& mask, const PathString& name);

// The Windows dialect on any platform: '*' any run, '?' any one character, ASCII letters
// compared ignoring case.
bool wildcardMatch(const PathString& mask, const PathString& name);

}  // namespace platform
