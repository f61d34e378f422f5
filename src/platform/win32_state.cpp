#include "platform/win32_state.h"

#include <windows.h>

#include "platform/win32_file.h"
#include "platform/win32_handles.h"

namespace platform {

std::optional<PathString> win32StateFolder() {
  const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring folder(size, L'\0');
  const DWORD got = GetEnvironmentVariableW(L"LOCALAPPDATA", folder.data(), size);
  if (got == 0 || got >= size) return std::nullopt;
  folder.resize(got);
  if (!folder.empty() && !isPathSeparator(folder.back())) folder.push_back(L'\\');
  return folder + L"bomcut";
}

std::unique_ptr<File> win32OpenHeld(const PathString& path, bool create, SystemError& error) {
  error = SystemError{};
  if (create) {
    // Every folder on the way; one that is there already is no failure.
    for (std::size_t at = path.find_first_of(L"\\/", 3); at != PathString::npos;
         at = path.find_first_of(L"\\/", at + 1)) {
      if (!CreateDirectoryW(path.substr(0, at).c_str(), nullptr) &&
          GetLastError() != ERROR_ALREADY_EXISTS) {
        error = errorFromCode(GetLastError());
        return nullptr;
      }
    }
  }
  // No sharing, from the moment it is made: nobody else opens the record while it is held. The
  // right to delete lets the holder remove it before it lets go.
  FileHandle handle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
  if (!handle) {
    error = errorFromCode(GetLastError());
    return nullptr;
  }
  return std::make_unique<Win32File>(std::move(handle), path);
}

bool win32RemoveHeld(std::unique_ptr<File> held, const PathString& /*path*/, SystemError& error) {
  // Marked on the holding handle, the record goes with its close; removed by name after the
  // close, another run could open it first and take it for a rewrite that was cut short.
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  const HANDLE handle = static_cast<Win32File&>(*held).handle();
  const bool marked =
      SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
  if (!marked) error = errorFromCode(GetLastError());
  held.reset();
  return marked;
}

}  // namespace platform
