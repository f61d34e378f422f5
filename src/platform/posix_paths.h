#pragma once

#include <sys/stat.h>

#include <optional>

#include "platform/file_system.h"

namespace platform {

// The current folder's full path; nothing when it has none (it was removed).
std::optional<PathString> currentFolder();

// The absolute form of a path with "." and ".." taken by name, and without a trailing
// separator unless it is the root; nothing for a relative path when there is no current folder.
std::optional<PathString> lexicalAbsolutePath(const PathString& path);

// The full path to show for the folder that `path` opened, known by `info`.
std::optional<PathString> shownFolderPath(const PathString& path, const struct stat& info);

// The error of a relative path while the current folder no longer exists.
SystemError noCurrentFolder();

}  // namespace platform
