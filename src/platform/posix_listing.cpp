#include "platform/posix_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/posix_error.h"
#include "platform/posix_folders.h"

namespace platform {
namespace {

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

// The entries of a listing in byte order of their names, so that every walk of the same tree
// is the same walk; nothing when the folder cannot be read. Takes the listing and closes it.
std::optional<std::vector<DirectoryEntry>> sortedEntries(DIR* opened, SystemError& error) {
  error = SystemError{};
  if (opened == nullptr) {
    error = errorFromErrno(errno);
    return std::nullopt;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opened, ::closedir);
  std::vector<DirectoryEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    entries.push_back({entry->d_name, entry->d_type});
  }
  // A listing cut short by an I/O error is no listing: the files behind the error would be
  // missed without a word.
  const int readError = errno;
  if (readError != 0) {
    error = errorFromErrno(readError);
    return std::nullopt;
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

std::optional<std::vector<DirectoryEntry>> sortedEntries(const PathString& folder,
                                                         SystemError& error) {
  return sortedEntries(::opendir(folder.empty() ? "." : folder.c_str()), error);
}

// Through the folder's own descriptor; a second descriptor of it, since the listing owns and
// moves the one it is given.
std::optional<std::vector<DirectoryEntry>> sortedEntries(PosixFolder& folder, SystemError& error) {
  const FolderDescriptor descriptor(folder);
  if (descriptor.get() < 0) {
    error = descriptor.error();
    return std::nullopt;
  }
  const int fd = ::openat(descriptor.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = errorFromErrno(errno);
    return std::nullopt;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) ::close(fd);
  return sortedEntries(dir, error);
}

std::unique_ptr<DirectoryEnumeration> matchingEntries(const std::vector<DirectoryEntry>& entries,
                                                      const PathString& mask) {
  std::vector<DirectoryEntry> matching;
  for (const DirectoryEntry& entry : entries) {
    if (::fnmatch(mask.c_str(), entry.name.c_str(), 0) == 0) matching.push_back(entry);
  }
  if (matching.empty()) return nullptr;
  return std::make_unique<PosixEnumeration>(std::move(matching));
}

}  // namespace platform
