#include "platform/posix_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/posix_error.h"
#include "platform/posix_file.h"

namespace platform {
namespace {

// Every folder on the way, each made for this user alone: the records name the user's files.
bool makeFolders(const PathString& folder, SystemError& error) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const PathString part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = errorFromErrno(errno);
      return false;
    }
    if (slash == PathString::npos) return true;
  }
}

}  // namespace

// A folder that only this user can write to: one that another user made or can write to could
// hand this user's runs records that rewrite this user's files.
bool ownFolder(const PathString& folder) {
  struct stat info;
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
}

std::optional<PathString> posixStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return PathString(state) + "/bomcut";
  // A home that is another user's (a run under another user id that kept HOME) is not written
  // to: the temporary folder of the machine then holds a folder of this user's own.
  const char* home = std::getenv("HOME");
  struct stat info;
  if (home != nullptr && home[0] == '/' && ::stat(home, &info) == 0 &&
      info.st_uid == ::geteuid()) {
    return PathString(home) + "/.local/state/bomcut";
  }
  const PathString folder = "/var/tmp/bomcut-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!ownFolder(folder)) return std::nullopt;
  return folder;
}

std::unique_ptr<File> posixOpenHeld(const PathString& path, bool create, SystemError& error) {
  error = SystemError{};
  const std::size_t slash = path.rfind('/');
  if (create && slash != PathString::npos && slash > 0 &&
      !makeFolders(path.substr(0, slash), error)) {
    return nullptr;
  }
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  FileDescriptor fd(::open(path.c_str(), flags, 0600));
  if (fd.get() < 0) {
    error = errorFromErrno(errno);
    return nullptr;
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    error = errorFromErrno(errno);
    return nullptr;
  }
  return std::make_unique<PosixFile>(fd.release());
}

bool posixRemoveFile(const PathString& path, SystemError& error) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  error = errorFromErrno(errno);
  return false;
}

}  // namespace platform
