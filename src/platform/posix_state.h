#pragma once

#include <memory>
#include <optional>

#include "platform/file_system.h"

namespace platform {

// $XDG_STATE_HOME/bomcut, or ~/.local/state/bomcut where that is not set to a full path.
std::optional<PathString> posixStateFolder();
// The file opened for reading and writing under an flock of its own, which the kernel drops
// when the process ends however it ends.
std::unique_ptr<File> posixOpenHeld(const PathString& path, bool create, SystemError& error);
bool posixRemoveHeld(std::unique_ptr<File> held, const PathString& path, SystemError& error);
// fsync of the folder that holds `path`.
bool posixFlushFolderOf(const PathString& path, SystemError& error);

}  // namespace platform
