#pragma once

#include <vector>

#include "platform/path.h"

namespace platform {

// Whether a file name (not a path) matches a mask in the system's own dialect: fnmatch on
// POSIX; on Windows the shell's name matching ('*' and '?', letter case ignored as the system
// ignores it for every letter).
bool nameMatches(const PathString& mask, const PathString& name);

// Whether a name matches any of the masks.
bool nameMatchesAny(const std::vector<PathString>& masks, const PathString& name);

// The masks of a list such as "*.txt; *.md": separated by ';', the blanks around each dropped,
// empty ones passed over.
std::vector<PathString> splitMasks(const PathString& list);

// Whether a mask holds a path separator ('/', and on Windows '\' too): a mask names files
// within each folder searched, never a path.
bool maskHoldsSeparator(const PathString& mask);

// The Windows dialect on any platform: '*' any run, '?' any one character, ASCII letters
// compared ignoring case.
bool wildcardMatch(const PathString& mask, const PathString& name);

}  // namespace platform
