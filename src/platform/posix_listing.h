#pragma once

#include <dirent.h>

#include <memory>
#include <optional>
#include <utility>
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

// The entries of a listing, one after the other.
class PosixEnumeration final : public DirectoryEnumeration {
 public:
  explicit PosixEnumeration(std::vector<DirectoryEntry> entries) : entries_(std::move(entries)) {}
  const PathString& name() const override { return entries_[index_].name; }
  bool FindNext() override {
    if (index_ + 1 >= entries_.size()) {
      // A walk keeps a finished enumeration until the folder's subfolders are done.
      entries_ = {};
      return false;
    }
    ++index_;
    return true;
  }
  // A link is followed by FileExists, and some file systems do not give the type: those ask.
  std::optional<bool> isFile() const override {
    const unsigned char type = entries_[index_].type;
    if (type == DT_LNK || type == DT_UNKNOWN) return std::nullopt;
    return type == DT_REG;
  }

 private:
  std::vector<DirectoryEntry> entries_;
  std::size_t index_ = 0;
};

// The entries of the folder in byte order of their names, so that every walk of the same tree
// is the same walk; nothing when the folder cannot be read, with the reason in error.
std::optional<std::vector<DirectoryEntry>> sortedEntries(const PathString& folder,
                                                         SystemError& error);
// Through the folder's own descriptor.
std::optional<std::vector<DirectoryEntry>> sortedEntries(PosixFolder& folder, SystemError& error);

}  // namespace platform
