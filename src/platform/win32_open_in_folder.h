#pragma once

#include <windows.h>

#include <string>

#include "platform/win32_handles.h"

namespace platform {

// What is opened by name in a held folder.
enum class EntryKind { File, Folder };

// Opens the entry `name` of the folder held by `folder` in one call to the system, the Windows
// form of openat: the name is looked up in that very folder, whatever has become of the path it
// was reached by, so nothing above it is asked about again. With asItself a link or other
// reparse point is opened as itself, never followed. The name is one part of a path, as a
// listing gives it: anything that would reach beyond the folder is refused. On failure the
// handle is invalid and `error` holds the system's Win32 code.
FileHandle openInFolder(HANDLE folder, const std::wstring& name, EntryKind kind, DWORD access,
                        DWORD share, bool asItself, DWORD& error);

// Whether a listing's attributes say that a file's data is kept elsewhere (a cloud file that is
// online only, or a file moved to remote storage): reading it would fetch all of it first.
bool dataKeptElsewhere(DWORD attributes);

}  // namespace platform
