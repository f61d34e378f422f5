#include "platform/posix_paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/posix_error.h"

namespace platform {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::optional<PathString> currentFolder() {
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return std::nullopt;
  PathString path = cwd;
  std::free(cwd);
  return path;
}

// A relative path without a current folder has no absolute form: taken as "/", "." would be
// the whole file system.
std::optional<PathString> lexicalAbsolutePath(const PathString& path) {
  PathString full = path;
  if (full.empty() || full.front() != '/') {
    const std::optional<PathString> cwd = currentFolder();
    if (!cwd) return std::nullopt;
    full = joinPath(*cwd, full);
  }
  std::vector<PathString> parts;
  std::size_t begin = 0;
  while (begin <= full.size()) {
    std::size_t end = full.find('/', begin);
    if (end == PathString::npos) end = full.size();
    PathString part = full.substr(begin, end - begin);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    begin = end + 1;
  }
  PathString result;
  for (const PathString& part : parts) result += "/" + part;
  return result.empty() ? PathString("/") : result;
}

// The full path to show for the folder open as `info`: the path taken by name where that names
// this very folder, as it does unless a link stands before a "..", and the kernel's own path
// of it otherwise.
std::optional<PathString> shownFolderPath(const PathString& path, const struct stat& info) {
  std::optional<PathString> lexical = lexicalAbsolutePath(path);
  if (!lexical) return std::nullopt;
  struct stat named;
  if (::stat(lexical->c_str(), &named) == 0 && sameFile(named, info)) return lexical;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return lexical;
  PathString real = resolved;
  std::free(resolved);
  return real;
}

SystemError noCurrentFolder() {
  SystemError error = errorFromErrno(ENOENT);
  error.message = "the current folder no longer exists";
  return error;
}

}  // namespace platform
