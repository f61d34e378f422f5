#include "platform/posix_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    if (::mkdir(part.c_str(), 0700) == 0) {
      // A folder made here holds the records of durable rewrites: its name is on the storage
      // before any record in it is.
      SystemError ignored;
      posixFlushFolderOf(part, ignored);
    } else if (errno != EEXIST) {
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

namespace {

// A folder named by the environment that this user may keep records in: one that is not there
// yet is made by this user.
bool usable(const char* folder) {
  struct stat info;
  if (folder == nullptr || folder[0] != '/') return false;
  if (::stat(folder, &info) != 0) return errno == ENOENT;
  return info.st_uid == ::geteuid();
}

}  // namespace

std::optional<PathString> posixStateFolder() {
  // A state folder or a home that is another user's (a run under another user id that kept the
  // environment) is not written to: the temporary folder of the machine then holds a folder of
  // this user's own.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (usable(state)) return PathString(state) + "/bomcut";
  const char* home = std::getenv("HOME");
  struct stat info;
  if (home != nullptr && home[0] == '/' && ::stat(home, &info) == 0 && info.st_uid == ::geteuid()) {
    return PathString(home) + "/.local/state/bomcut";
  }
  const PathString folder = "/var/tmp/bomcut-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!ownFolder(folder)) return std::nullopt;
  return folder;
}

namespace {

// The file under `path` is the one `fd` is open on, and still has a name: a holder removes the
// record while it holds it, so a descriptor opened before that removal and locked after it is on
// a file that is gone.
bool stillNamed(int fd, const PathString& path) {
  struct stat open;
  struct stat named;
  return ::fstat(fd, &open) == 0 && open.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

std::unique_ptr<File> goneOrHeld(SystemError& error) {
  error = errorFromErrno(EWOULDBLOCK);
  error.busy = true;
  return nullptr;
}

}  // namespace

// How many times a record being made is made again when another run's repair took it first:
// together about a second and a half of waiting, a guard against a repair that never lets go.
constexpr int kMakeTries = 200;

std::unique_ptr<File> posixOpenHeld(const PathString& path, bool create, SystemError& error) {
  error = SystemError{};
  const std::size_t slash = path.rfind('/');
  if (create && slash != PathString::npos && slash > 0 &&
      !makeFolders(path.substr(0, slash), error)) {
    return nullptr;
  }
  // A new record is made and locked under a name that no search for records matches, and only
  // then given its own: found under that name, it is always held.
  const PathString opened = create ? path + ".new" : path;
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT | O_EXCL : 0);
  // Records are this user's alone: one in a folder that another user can write to, or made by
  // another user, could rewrite this user's files as its repair.
  if (slash != PathString::npos && slash > 0 && !ownFolder(path.substr(0, slash))) {
    error = errorFromErrno(EPERM);
    error.message = "the folder of the records is not this user's alone";
    return nullptr;
  }
  // A repair removes a NAME.new that a kill left between its making and its lock, and takes its
  // lock to know it was left: one made here and taken so before its lock is made again, once
  // that repair has let it go (it exists still, or is locked, until then). Another run's repair
  // holds it for a few system calls, longer only while the scheduler keeps that run waiting.
  const auto tryAgain = [create](int attempt) {
    if (!create || attempt >= kMakeTries) return false;
    if (attempt < 8) {
      ::sched_yield();
    } else {
      ::usleep(static_cast<useconds_t>(std::min(attempt, 100)) * 100);
    }
    return true;
  };
  for (int attempt = 0;; ++attempt) {
    FileDescriptor fd(::open(opened.c_str(), flags, 0600));
    if (fd.get() < 0) {
      if (errno == EEXIST && tryAgain(attempt)) continue;
      error = errorFromErrno(errno);
      return nullptr;
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 022) != 0) {
      error = errorFromErrno(EPERM);
      error.message = "the record is not this user's alone";
      return nullptr;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (tryAgain(attempt)) continue;
      error = errorFromErrno(errno);
      if (errno == EWOULDBLOCK) error.busy = true;
      return nullptr;
    }
    if (create) {
      if (!stillNamed(fd.get(), opened)) {
        if (tryAgain(attempt)) continue;
        return goneOrHeld(error);
      }
      if (::rename(opened.c_str(), path.c_str()) != 0) {
        error = errorFromErrno(errno);
        ::unlink(opened.c_str());
        return nullptr;
      }
    } else if (!stillNamed(fd.get(), path)) {
      return goneOrHeld(error);
    }
    return std::make_unique<PosixFile>(fd.release());
  }
}

bool posixRemoveHeld(std::unique_ptr<File> held, const PathString& path, SystemError& error) {
  // Before the close: the lock goes with it.
  const bool removed = ::unlink(path.c_str()) == 0 || errno == ENOENT;
  if (!removed) error = errorFromErrno(errno);
  held.reset();
  return removed;
}

// A name is on the storage only once its folder is flushed: a power cut could otherwise keep
// the data a record covers and lose the name that finds the record.
bool posixFlushFolderOf(const PathString& path, SystemError& error) {
  const std::size_t slash = path.rfind('/');
  if (slash == PathString::npos) return true;
  FileDescriptor folder(::open(slash == 0 ? "/" : path.substr(0, slash).c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 || ::fsync(folder.get()) != 0) {
    error = errorFromErrno(errno);
    return false;
  }
  return true;
}

}  // namespace platform
