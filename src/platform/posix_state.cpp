#include "platform/posix_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

std::optional<PathString> posixStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return PathString(state) + "/bomcut";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return PathString(home) + "/.local/state/bomcut";
  return std::nullopt;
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
