/*
 * Keeps a stream of bytes of unknown length until it can be replayed in order: the first ones in
 * memory, up to a bound, and the rest in a temporary file. Appending fills the memory completely
 * before the file is made, so draining the memory and then the file gives back the original order.
 * Both platform variants of the file take an explicit offset for each read and write, so no
 * current position is shared between the two. The file goes away with the object that holds it.
 */
#include "cli/held_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include "platform/win32_handles.h"
#include "platform/win32_text.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace cli {
namespace {

// Bounds a read back from the file and, on Windows, a single write, where it also makes the
// narrowing to DWORD lossless.
constexpr std::size_t kPiece = 256 * 1024;

}  // namespace

#ifdef _WIN32
class HeldBytes::SpillFile {
 public:
  static std::unique_ptr<SpillFile> make(std::string& reason) {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // When the buffer is too small the call returns the size it needs, so a length above MAX_PATH
    // means that no folder was stored.
    if (length == 0 || length > MAX_PATH) {
      reason = "no folder for temporary files: " + platform::systemMessage(GetLastError());
      return nullptr;
    }
    const std::string shown = platform::utf8FromWide(folder);
    wchar_t name[MAX_PATH + 1] = {};
    // Passing 0 makes the system pick a unique name and create the file, hence TRUNCATE_EXISTING
    // below and the deletion when opening fails.
    if (GetTempFileNameW(folder, L"bom", 0, name) == 0) {
      reason = "cannot make a temporary file in " + shown + ": " +
               platform::systemMessage(GetLastError());
      return nullptr;
    }
    // Opened by no one else, and gone once closed, however the process ends.
    platform::FileHandle file(
        CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!file) {
      // Saved first, because DeleteFileW can replace the last error.
      const DWORD error = GetLastError();
      DeleteFileW(name);
      reason = "cannot make a temporary file in " + shown + ": " + platform::systemMessage(error);
      return nullptr;
    }
    return std::unique_ptr<SpillFile>(new SpillFile(std::move(file), shown));
  }

  bool writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size,
               std::string& reason) {
    while (size > 0) {
      // The handle is synchronous, so this structure only carries the position, split in two
      // halves: 5 GiB gives OffsetHigh 1 and Offset 0x40000000.
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD written = 0;
      const DWORD piece = static_cast<DWORD>(std::min(size, kPiece));
      if (!WriteFile(file_.get(), data, piece, &written, &at) || written == 0) {
        reason = "cannot write the temporary file in " + folder_ + ": " +
                 platform::systemMessage(GetLastError());
        return false;
      }
      data += written;
      size -= written;
      offset += written;
    }
    return true;
  }

  // The count read, or -1 with the reason.
  long long readAt(std::uint64_t offset, std::uint8_t* into, std::size_t size,
                   std::string& reason) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD count = 0;
    if (ReadFile(file_.get(), into, static_cast<DWORD>(size), &count, &at)) return count;
    const DWORD error = GetLastError();
    // Reading at an offset past the end fails with this error instead of giving zero bytes; it
    // becomes 0 to match what pread returns.
    if (error == ERROR_HANDLE_EOF) return 0;
    reason =
        "cannot read the temporary file in " + folder_ + " back: " + platform::systemMessage(error);
    return -1;
  }

 private:
  SpillFile(platform::FileHandle file, std::string folder)
      : file_(std::move(file)), folder_(std::move(folder)) {}

  platform::FileHandle file_;
  std::string folder_;
};
#else
class HeldBytes::SpillFile {
 public:
  static std::unique_ptr<SpillFile> make(std::string& reason) {
    const char* fromEnvironment = std::getenv("TMPDIR");
    const std::string folder =
        fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "/tmp";
    // Without a name from the start; where the file system cannot do that, named only for the
    // moment between its making and its unlinking.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These errors mean that O_TMPFILE is not supported here; a kernel that doesn't know the flag
    // sees a directory opened for writing and says EISDIR. Others, such as a missing folder, are
    // reported at once.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      std::string name = folder + "/bomcut-XXXXXX";
      fd = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd >= 0) ::unlink(name.c_str());
    }
    if (fd < 0) {
      reason = "cannot make a temporary file in " + folder + ": " + std::strerror(errno);
      return nullptr;
    }
    return std::unique_ptr<SpillFile>(new SpillFile(fd, folder));
  }

  ~SpillFile() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  bool writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size,
               std::string& reason) {
    while (size > 0) {
      const ssize_t written = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
      if (written < 0 && errno == EINTR) continue;
      // A write of zero bytes sets no errno, so it is reported as a full disk; retrying it could
      // loop forever.
      if (written <= 0) {
        reason = "cannot write the temporary file in " + folder_ + ": " +
                 std::strerror(written < 0 ? errno : ENOSPC);
        return false;
      }
      data += written;
      size -= static_cast<std::size_t>(written);
      offset += static_cast<std::uint64_t>(written);
    }
    return true;
  }

  long long readAt(std::uint64_t offset, std::uint8_t* into, std::size_t size,
                   std::string& reason) {
    for (;;) {
      const ssize_t count = ::pread(fd_, into, size, static_cast<off_t>(offset));
      if (count >= 0) return count;
      if (errno == EINTR) continue;
      reason = "cannot read the temporary file in " + folder_ + " back: " + std::strerror(errno);
      return -1;
    }
  }

 private:
  SpillFile(int fd, std::string folder) : fd_(fd), folder_(std::move(folder)) {}

  int fd_;
  std::string folder_;
};
#endif

HeldBytes::HeldBytes(std::size_t inMemory) : inMemory_(inMemory) {}

HeldBytes::~HeldBytes() = default;

// With a bound of 10 and 8 bytes held, appending 5 keeps 2 in memory and sends 3 to the file;
// later calls write to the file alone. A failed call may already have kept part of its data, so
// repeating it would duplicate bytes.
bool HeldBytes::append(const std::uint8_t* data, std::size_t size, std::string& reason) {
  if (!spill_) {
    const std::size_t kept = std::min(size, inMemory_ - memory_.size());
    if (memory_.size() + kept > memory_.capacity()) {
      // Grown by doubling, but never past the bound: the bound is what is resident at most.
      memory_.reserve(std::min(inMemory_, std::max(memory_.size() + kept, 2 * memory_.capacity())));
    }
    // The room is already reserved, so the vector's own growth cannot exceed the bound.
    memory_.insert(memory_.end(), data, data + kept);
    data += kept;
    size -= kept;
    // Input that exactly fills the bound still needs no file.
    if (size == 0) return true;
    spill_ = SpillFile::make(reason);
    if (!spill_) return false;
  }
  if (!spill_->writeAt(spilled_, data, size, reason)) return false;
  spilled_ += size;
  return true;
}

// When the sink refuses, the result is false and reason stays untouched; the filter's writeHeld
// relies on that to tell a write error from a failure to read the held bytes back.
bool HeldBytes::drain(const Sink& sink, std::string& reason) {
  if (!memory_.empty() && !sink(memory_.data(), memory_.size())) return false;
  if (!spill_) return true;
  std::vector<std::uint8_t> piece(kPiece);
  // With 600 KiB spilled, full reads ask for 256, 256 and 88 KiB; a short read just moves the
  // offset less.
  for (std::uint64_t offset = 0; offset < spilled_;) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), spilled_ - offset));
    const long long count = spill_->readAt(offset, piece.data(), wanted, reason);
    if (count < 0) return false;
    if (count == 0) {
      reason = "the temporary file ended before the bytes held in it";
      return false;
    }
    if (!sink(piece.data(), static_cast<std::size_t>(count))) return false;
    offset += static_cast<std::uint64_t>(count);
  }
  return true;
}

}  // namespace cli
