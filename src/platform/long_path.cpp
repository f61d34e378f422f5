/*
 * Converts full Windows paths to the extended form and back by string work alone. win32ApiPath
 * changes a path only when it is long, has no "\\?\" or "\\.\" prefix yet, and starts with a drive
 * or a double backslash; ordinaryPath strips the prefix at any length.
 */
#include "platform/long_path.h"

#include <algorithm>
#include <cwctype>

namespace platform {
namespace {

// Shorter than the 248 characters that CreateDirectory allows, with room for a mask or a
// short name appended by the caller.
constexpr std::size_t kLongPathThreshold = 240;

const std::wstring kExtendedPrefix = L"\\\\?\\";
const std::wstring kExtendedUncPrefix = L"\\\\?\\UNC\\";
const std::wstring kDevicePrefix = L"\\\\.\\";

bool startsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool hasDriveLetter(const std::wstring& path) {
  return path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' &&
         (path[2] == L'\\' || path[2] == L'/');
}

}  // namespace

std::wstring win32ApiPath(const std::wstring& fullPath) {
  if (fullPath.size() < kLongPathThreshold) return fullPath;
  if (startsWith(fullPath, kExtendedPrefix) || startsWith(fullPath, kDevicePrefix)) {
    return fullPath;
  }
  std::wstring path = fullPath;
  std::replace(path.begin(), path.end(), L'/', L'\\');
  if (hasDriveLetter(path)) return kExtendedPrefix + path;
  // The prefix replaces the two leading backslashes: \\server\share\a becomes
  // \\?\UNC\server\share\a.
  if (startsWith(path, L"\\\\")) return kExtendedUncPrefix + path.substr(2);
  return fullPath;
}

std::wstring ordinaryPath(const std::wstring& path) {
  // Tested first because this prefix begins with the shorter one, whose branch would leave
  // UNC\server\share.
  if (startsWith(path, kExtendedUncPrefix)) return L"\\\\" + path.substr(kExtendedUncPrefix.size());
  if (startsWith(path, kExtendedPrefix)) return path.substr(kExtendedPrefix.size());
  return path;
}

}  // namespace platform
