#pragma once

#include <memory>
#include <optional>

#include "platform/file_system.h"

namespace platform {

// %LOCALAPPDATA%\bomcut: the user's own folder on this machine, which no roaming profile copies.
std::optional<PathString> win32StateFolder();
// The file opened for reading and writing without sharing: another open of it fails until it is
// closed, or until the process ends however it ends.
std::unique_ptr<File> win32OpenHeld(const PathString& path, bool create, SystemError& error);
bool win32RemoveHeld(std::unique_ptr<File> held, const PathString& path, SystemError& error);

}  // namespace platform
