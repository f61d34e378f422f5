#include "platform/win32_open_in_folder.h"

#include <winternl.h>

namespace platform {
namespace {

// Values of the native API that not every SDK's headers give.
constexpr ULONG kOpenExisting = 0x00000001;        // FILE_OPEN
constexpr ULONG kDirectoryFile = 0x00000001;       // FILE_DIRECTORY_FILE
constexpr ULONG kSynchronousIo = 0x00000020;       // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG kNonDirectoryFile = 0x00000040;    // FILE_NON_DIRECTORY_FILE
constexpr ULONG kForBackupIntent = 0x00004000;     // FILE_OPEN_FOR_BACKUP_INTENT
constexpr ULONG kOpenReparsePoint = 0x00200000;    // FILE_OPEN_REPARSE_POINT
constexpr DWORD kRecallOnDataAccess = 0x00400000;  // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS
constexpr DWORD kRecallOnOpen = 0x00040000;        // FILE_ATTRIBUTE_RECALL_ON_OPEN
constexpr DWORD kOffline = 0x00001000;             // FILE_ATTRIBUTE_OFFLINE

// A name that the system would take as more than one entry of the folder: a path, the folder
// itself or the one above, or a stream of a file.
bool isOneEntry(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  return name.find_first_of(L"\\/:") == std::wstring::npos;
}

}  // namespace

FileHandle openInFolder(HANDLE folder, const std::wstring& name, EntryKind kind, DWORD access,
                        DWORD share, bool asItself, DWORD& error) {
  error = ERROR_SUCCESS;
  if (!isOneEntry(name) || name.size() * sizeof(wchar_t) > 0xFFFE) {
    error = ERROR_INVALID_NAME;
    return FileHandle();
  }
  UNICODE_STRING objectName;
  objectName.Buffer = const_cast<wchar_t*>(name.c_str());
  objectName.Length = objectName.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  // Case-insensitive, as CreateFileW opens a name.
  InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, folder, nullptr);
  ULONG options = kSynchronousIo | (asItself ? kOpenReparsePoint : 0);
  options |= kind == EntryKind::Folder ? kDirectoryFile | kForBackupIntent : kNonDirectoryFile;
  IO_STATUS_BLOCK status{};
  HANDLE opened = nullptr;
  // Synchronous reads and writes through the handle need it to be waitable.
  const NTSTATUS result =
      NtCreateFile(&opened, access | SYNCHRONIZE, &attributes, &status, nullptr,
                   FILE_ATTRIBUTE_NORMAL, share, kOpenExisting, options, nullptr, 0);
  if (!NT_SUCCESS(result)) {
    // A folder where a file was listed: no file is there under that name any more.
    constexpr NTSTATUS kFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);
    error = result == kFileIsADirectory ? ERROR_FILE_NOT_FOUND : RtlNtStatusToDosError(result);
    if (error == ERROR_SUCCESS) error = ERROR_ACCESS_DENIED;
    return FileHandle();
  }
  return FileHandle(opened);
}

bool dataKeptElsewhere(DWORD attributes) {
  return (attributes & (kRecallOnDataAccess | kRecallOnOpen | kOffline)) != 0;
}

}  // namespace platform
