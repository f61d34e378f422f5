#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/win32_handles.h"

namespace platform {

// An error as the system reported it by its code, with what the code means to the program.
SystemError errorFromCode(DWORD code);
// Whether the path is a volume's root: "C:\" or "\\server\share\".
bool isRoot(const std::wstring& path);

// What a file opened through a held folder is asked before it first tells what it is: whether
// it is that folder's own regular file. Nothing when it is; the reason otherwise.
class EntryCheck {
 public:
  virtual ~EntryCheck() = default;
  virtual std::optional<SystemError> refuses(HANDLE file) const = 0;
  // The serial number of the folder's volume, which is also that of every file the check
  // lets through; nothing when it cannot be had.
  virtual std::optional<DWORD> volumeSerial() const { return std::nullopt; }
  // A file the check let through, by its index and the change time it had after the check.
  virtual void passed(std::uint64_t /*index*/, std::int64_t /*changed*/) const {}
};

// An open file of the Win32 backend: each call one system call on its handle. One opened with a
// check still to make makes it before its identity or state is first given, so that a file that
// is only read (and found unmarked) costs nothing more. What file the handle is on never changes
// while it is open: its identity is asked once, and its volume not at all when the folder it was
// opened through tells it (a question that Wine sends to another process, at a cost of more than
// the whole rewrite of a small file).
class Win32File final : public File {
 public:
  Win32File(FileHandle handle, std::wstring path, std::shared_ptr<const EntryCheck> pending = {},
            std::shared_ptr<const EntryCheck> checked = {})
      : handle_(std::move(handle)),
        path_(std::move(path)),
        pending_(std::move(pending)),
        folder_(checked ? std::move(checked) : pending_) {}

  bool size(std::uint64_t& bytes) override;
  bool readAt(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count,
              std::uint32_t& transferred) override;
  bool writeAt(std::uint64_t offset, const std::uint8_t* buffer, std::uint32_t count,
               std::uint32_t& transferred) override;
  bool truncateAt(std::uint64_t offset) override;
  bool identity(FileIdentity& identity) override;
  bool getModificationTime(FileTime& time) override;
  // Once a time has been set through a handle, the file system no longer moves it for writes
  // through that handle, so setting it after the last write keeps it to the close.
  bool setModificationTime(const FileTime& time) override;
  bool state(FileState& state) override;
  bool allocatedSize(std::uint64_t& bytes) override;
  bool freeSpace(std::uint64_t& bytes) override;
  bool flush() override;

  HANDLE handle() const { return handle_.get(); }

 private:
  bool fail(DWORD code) {
    lastError_ = errorFromCode(code);
    return false;
  }
  // False, with the reason, when the check still to make refuses the file.
  bool checked();
  // The identity, asked of the system the first time only.
  bool knownIdentity();

  FileHandle handle_;
  std::wstring path_;
  std::shared_ptr<const EntryCheck> pending_;
  // The folder the file was opened through and checked to be in (or is still to be checked).
  std::shared_ptr<const EntryCheck> folder_;
  std::optional<FileIdentity> identity_;
};

}  // namespace platform
