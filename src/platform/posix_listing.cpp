#include "platform/posix_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix_error.h"
#include "platform/posix_folders.h"

namespace platform {
namespace {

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

}  // namespace platform
