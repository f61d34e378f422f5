#include "platform/win32_file.h"

#include <winternl.h>

#include "platform/win32_text.h"

namespace platform {
namespace {

// The folder that holds a file or folder given by its full path.
std::wstring parentFolder(const std::wstring& path) {
  std::size_t end = path.size();
  while (end > 0 && !isPathSeparator(path[end - 1])) --end;
  while (end > 1 && isPathSeparator(path[end - 1]) && !isRoot(path.substr(0, end))) --end;
  return path.substr(0, end);
}

}  // namespace

SystemError errorFromCode(DWORD code) {
  SystemError error;
  error.code = static_cast<std::int64_t>(code);
  error.message = systemMessage(code);
  error.tooManyOpenFiles = code == ERROR_TOO_MANY_OPEN_FILES;
  error.busy = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
  // A name no file can have (a wildcard that matched nothing) names nothing either.
  error.notFound =
      code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME;
  return error;
}

bool isRoot(const std::wstring& path) {
  if (path.size() == 3 && path[1] == L':') return true;
  // "\\server\share\" has exactly four separators, the last one closing it.
  if (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\') {
    std::size_t separators = 0;
    for (wchar_t c : path) separators += c == L'\\';
    return separators <= 4;
  }
  return false;
}

bool Win32File::size(std::uint64_t& bytes) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle_.get(), &size)) return fail(GetLastError());
  bytes = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

namespace {

// The handle is opened for synchronous transfers, which go where its pointer stands.
bool moveTo(HANDLE handle, std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

bool Win32File::readAt(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count,
                       std::uint32_t& transferred) {
  transferred = 0;
  if (!moveTo(handle_.get(), offset)) return fail(GetLastError());
  DWORD done = 0;
  const BOOL ok = ReadFile(handle_.get(), buffer, count, &done, nullptr);
  transferred = done;
  return ok ? true : fail(GetLastError());
}

bool Win32File::writeAt(std::uint64_t offset, const std::uint8_t* buffer, std::uint32_t count,
                        std::uint32_t& transferred) {
  transferred = 0;
  if (!moveTo(handle_.get(), offset)) return fail(GetLastError());
  DWORD done = 0;
  const BOOL ok = WriteFile(handle_.get(), buffer, count, &done, nullptr);
  transferred = done;
  return ok ? true : fail(GetLastError());
}

bool Win32File::truncateAt(std::uint64_t offset) {
  if (!moveTo(handle_.get(), offset) || !SetEndOfFile(handle_.get())) return fail(GetLastError());
  return true;
}

bool Win32File::checked() {
  if (!pending_) return true;
  if (std::optional<SystemError> refused = pending_->refuses(handle_.get())) {
    lastError_ = std::move(*refused);
    return false;
  }
  pending_.reset();
  return true;
}

bool Win32File::knownIdentity() {
  if (!checked()) return false;
  if (identity_) return true;
  const std::optional<DWORD> volume = folder_ ? folder_->volumeSerial() : std::nullopt;
  if (volume) {
    // The file's index alone: FileInternalInformation, which is what the system's own
    // GetFileInformationByHandle gives as the index.
    LARGE_INTEGER index{};
    IO_STATUS_BLOCK status{};
    const NTSTATUS result =
        NtQueryInformationFile(handle_.get(), &status, &index, sizeof index, FileInternalInformation);
    if (NT_SUCCESS(result)) {
      identity_ = FileIdentity{*volume, static_cast<std::uint64_t>(index.QuadPart)};
      return true;
    }
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle_.get(), &info)) return fail(GetLastError());
  identity_ = FileIdentity{
      info.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

bool Win32File::identity(FileIdentity& identity) {
  if (!knownIdentity()) return false;
  identity = *identity_;
  return true;
}

bool Win32File::getModificationTime(FileTime& time) {
  FILETIME written;
  if (!GetFileTime(handle_.get(), nullptr, nullptr, &written)) return fail(GetLastError());
  time.whole = (static_cast<std::int64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  time.fraction = 0;
  return true;
}

// Once a time has been set through a handle, the file system no longer moves it for writes
// through that handle, so setting it after the last write keeps it to the close.
bool Win32File::setModificationTime(const FileTime& time) {
  FILETIME written;
  written.dwLowDateTime = static_cast<DWORD>(time.whole);
  written.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(time.whole) >> 32);
  return SetFileTime(handle_.get(), nullptr, nullptr, &written) ? true : fail(GetLastError());
}

bool Win32File::state(FileState& state) {
  if (!knownIdentity()) return false;
  // Two questions, not FileNetworkOpenInformation's one: Wine answers that by the file's path,
  // at the cost of a small file's whole rewrite.
  FILE_STANDARD_INFO standard{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle_.get(), FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandleEx(handle_.get(), FileBasicInfo, &basic, sizeof basic)) {
    return fail(GetLastError());
  }
  state.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  // The change time moves with every change to the file's record as well as its data; where
  // the file system does not keep one, the last write has to do.
  state.changed = {basic.ChangeTime.QuadPart != 0 ? basic.ChangeTime.QuadPart
                                                  : basic.LastWriteTime.QuadPart,
                   0};
  state.identity = *identity_;
  // Told to the folder that let it through: a rewrite that opens it again, and finds it so, is
  // on this very file, which has not moved since.
  if (folder_) folder_->passed(state.identity.index, state.changed.whole);
  return true;
}

bool Win32File::allocatedSize(std::uint64_t& bytes) {
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(handle_.get(), FileStandardInfo, &standard, sizeof standard)) {
    return fail(GetLastError());
  }
  bytes = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
  return true;
}

bool Win32File::freeSpace(std::uint64_t& bytes) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(parentFolder(path_).c_str(), &available, nullptr, nullptr)) {
    return fail(GetLastError());
  }
  bytes = available.QuadPart;
  return true;
}

bool Win32File::flush() {
  if (!FlushFileBuffers(handle_.get())) return fail(GetLastError());
  return true;
}

}  // namespace platform
