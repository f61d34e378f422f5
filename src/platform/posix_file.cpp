#include "platform/posix_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <sys/sysmacros.h>

#include "platform/posix_error.h"

namespace platform {

bool PosixFile::fail(int code) {
  lastError_ = errorFromErrno(code);
  return false;
}

bool PosixFile::size(std::uint64_t& bytes) {
  struct stat info;
  if (::fstat(fd_.get(), &info) != 0) return fail();
  bytes = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool PosixFile::readAt(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count,
                       std::uint32_t& transferred) {
  transferred = 0;
  while (transferred < count) {
    const ssize_t got = ::pread(fd_.get(), buffer + transferred, count - transferred,
                                static_cast<off_t>(offset + transferred));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    if (got == 0) break;
    transferred += static_cast<std::uint32_t>(got);
  }
  return true;
}

bool PosixFile::writeAt(std::uint64_t offset, const std::uint8_t* buffer, std::uint32_t count,
                        std::uint32_t& transferred) {
  transferred = 0;
  while (transferred < count) {
    const ssize_t put = ::pwrite(fd_.get(), buffer + transferred, count - transferred,
                                 static_cast<off_t>(offset + transferred));
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    transferred += static_cast<std::uint32_t>(put);
  }
  return true;
}

bool PosixFile::truncateAt(std::uint64_t offset) {
  if (::ftruncate(fd_.get(), static_cast<off_t>(offset)) != 0) return fail();
  return true;
}

// Another program that had the file open before it was opened here may append at any moment:
// a write at the size just asked for could land on its bytes. An append is one step with the
// kernel, and the offset it leaves on the descriptor says where the bytes went.
bool PosixFile::append(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& transferred,
                       std::uint64_t& at) {
  transferred = 0;
  ssize_t put = -1;
  do {
#ifdef RWF_APPEND
    iovec part{const_cast<std::uint8_t*>(buffer), count};
    put = ::pwritev2(fd_.get(), &part, 1, -1, RWF_APPEND);
    if (put >= 0 || (errno != EOPNOTSUPP && errno != EINVAL)) continue;
#endif
    // A kernel without the per-write flag: the descriptor's own, for this one write. Every
    // positioned write after it must not append, so a flag that cannot be cleared is a failure.
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags | O_APPEND) != 0) return fail();
    put = ::write(fd_.get(), buffer, count);
    const int writeError = errno;
    if (::fcntl(fd_.get(), F_SETFL, flags) != 0) return fail();
    errno = writeError;
  } while (put < 0 && errno == EINTR);
  if (put < 0) return fail();
  const off_t end = ::lseek(fd_.get(), 0, SEEK_CUR);
  if (end < 0) return fail();
  transferred = static_cast<std::uint32_t>(put);
  at = static_cast<std::uint64_t>(end) - transferred;
  return true;
}

// What the kernel knows of the open file is the answer: its device and inode never change.
bool PosixFile::identity(FileIdentity& identity) {
#ifdef STATX_INO
  struct statx known;
  if (::statx(fd_.get(), "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO, &known) == 0 &&
      (known.stx_mask & STATX_INO)) {
    identity.volume = static_cast<std::uint64_t>(makedev(known.stx_dev_major, known.stx_dev_minor));
    identity.index = static_cast<std::uint64_t>(known.stx_ino);
    return true;
  }
#endif
  struct stat info;
  if (::fstat(fd_.get(), &info) != 0) return fail();
  identity.volume = static_cast<std::uint64_t>(info.st_dev);
  identity.index = static_cast<std::uint64_t>(info.st_ino);
  return true;
}

bool PosixFile::getModificationTime(FileTime& time) {
  struct stat info;
  if (::fstat(fd_.get(), &info) != 0) return fail();
  time.whole = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  time.fraction = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  return true;
}

bool PosixFile::setModificationTime(const FileTime& time) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(time.whole);
  times[1].tv_nsec = static_cast<long>(time.fraction);
  if (::futimens(fd_.get(), times) != 0) return fail();
  return true;
}

bool PosixFile::state(FileState& state) {
  struct stat info;
  if (::fstat(fd_.get(), &info) != 0) return fail();
  state.identity = {static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino)};
  state.size = static_cast<std::uint64_t>(info.st_size);
  state.changed = {static_cast<std::int64_t>(info.st_ctim.tv_sec),
                   static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
  return true;
}

bool PosixFile::allocatedSize(std::uint64_t& bytes) {
  struct stat info;
  if (::fstat(fd_.get(), &info) != 0) return fail();
  bytes = static_cast<std::uint64_t>(info.st_blocks) * 512;
  return true;
}

bool PosixFile::freeSpace(std::uint64_t& bytes) {
  struct statvfs info;
  if (::fstatvfs(fd_.get(), &info) != 0) return fail();
  bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  return true;
}

bool PosixFile::flush() {
  if (::fdatasync(fd_.get()) != 0) return fail();
  return true;
}

void PosixFile::startFlush() {
#ifdef __linux__
  ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

// A write lease makes every other open of the file, and every truncation by name, wait until
// the rewrite is done (or the system's lease-break time has passed), much as Windows keeps
// others out of a file opened without sharing. It is granted only while nobody else has the
// file open, and only to its owner or a privileged process; without it the rewrite relies on
// its own checks of the size. The lease's break is only a notice: the signal is ignored unless
// the program has a use for it.
void PosixFile::holdOthersOut() {
  static const bool signalIgnored = [] {
    struct sigaction current {};
    if (::sigaction(SIGIO, nullptr, &current) != 0) return false;
    if (current.sa_handler != SIG_DFL) return current.sa_handler == SIG_IGN;
    return ::signal(SIGIO, SIG_IGN) != SIG_ERR;
  }();
  if (signalIgnored) static_cast<void>(::fcntl(fd_.get(), F_SETLEASE, F_WRLCK));
}

}  // namespace platform
