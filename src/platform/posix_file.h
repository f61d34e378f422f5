#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/file_system.h"

namespace platform {

// An open descriptor, closed when the object goes unless it was released.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// One open file, owner of its descriptor. Reads and writes go to the offset they name, never to
// the descriptor's own offset, which only an append moves.
class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}

  bool size(std::uint64_t& bytes) override;
  bool readAt(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count,
              std::uint32_t& transferred) override;
  bool writeAt(std::uint64_t offset, const std::uint8_t* buffer, std::uint32_t count,
               std::uint32_t& transferred) override;
  bool truncateAt(std::uint64_t offset) override;
  bool append(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& transferred,
              std::uint64_t& at) override;
  bool identity(FileIdentity& identity) override;
  bool getModificationTime(FileTime& time) override;
  bool setModificationTime(const FileTime& time) override;
  bool state(FileState& state) override;
  bool allocatedSize(std::uint64_t& bytes) override;
  bool freeSpace(std::uint64_t& bytes) override;
  bool flush() override;
  void startFlush() override;

  // Makes other programs' opens of the file wait while it is rewritten, where the system grants
  // that.
  void holdOthersOut();

 private:
  bool fail(int code = errno);

  FileDescriptor fd_;
};

}  // namespace platform
