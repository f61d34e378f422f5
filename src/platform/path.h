#pragma once

#include <string>

namespace platform {

// Paths stay in the platform's own string type end to end, so every file name round-trips
// unchanged: UTF-16 on Windows, the native byte string elsewhere.
#ifdef _WIN32
using PathChar = wchar_t;
#define BOMCUT_PATH(text) L##text
inline constexpr PathChar kPathSeparator = L'\\';
#else
using PathChar = char;
#define BOMCUT_PATH(text) text
inline constexpr PathChar kPathSeparator = '/';
#endif

using PathString = std::basic_string<PathChar>;

// True for every character the platform accepts as a path separator.
inline bool isPathSeparator(PathChar c) {
#ifdef _WIN32
  return c == L'\\' || c == L'/';
#else
  return c == '/';
#endif
}

// The path and the name joined with exactly one separator between them, also when the path
// already ends with one (a drive root, "/").
inline PathString joinPath(const PathString& path, const PathString& name) {
  if (path.empty()) return name;
  if (isPathSeparator(path.back())) return path + name;
  return path + kPathSeparator + name;
}

// Where the last part of the path begins: behind its last separator, or at 0.
inline std::size_t lastPartStart(const PathString& path) {
  std::size_t begin = path.size();
  while (begin > 0 && !isPathSeparator(path[begin - 1])) --begin;
  return begin;
}

// The last part of the path (a file's or folder's name); empty when the path ends with a
// separator.
inline PathString lastPart(const PathString& path) { return path.substr(lastPartStart(path)); }

}  // namespace platform
