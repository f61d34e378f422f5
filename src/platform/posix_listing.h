#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/file_system.h"

namespace platform {

class PosixFolder;

// One entry of a folder's listing, with the type the listing gave (DT_DIR, DT_LNK, ..., or
// DT_UNKNOWN where the file system does not say).
struct DirectoryEntry {
  PathString name;
  unsigned char type;
  bool operator<(const DirectoryEntry& other) const { return name < other.name; }
};

// The entries of the folder in byte order of their names, so that every walk of the same tree
// is the same walk; nothing when the folder cannot be read, with the reason in error.
std::optional<std::vector<DirectoryEntry>> sortedEntries(const PathString& folder,
                                                         SystemError& error);
// Through the folder's own descriptor.
std::optional<std::vector<DirectoryEntry>> sortedEntries(PosixFolder& folder, SystemError& error);

// The entries whose names match the mask (a shell pattern), one after the other; nothing when
// none does.
std::unique_ptr<DirectoryEnumeration> matchingEntries(const std::vector<DirectoryEntry>& entries,
                                                      const PathString& mask);

}  // namespace platform
