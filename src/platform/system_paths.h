#pragma once

#include "platform/path.h"

namespace platform {

// FileSystemObject::FullPath and ResolvedPath as the platform's own library answers them, for
// the native backends.
PathString systemFullPath(const PathString& path);
PathString systemResolvedPath(const PathString& path);

}  // namespace platform
