#include "cli/wildcards.h"

#include <algorithm>

#include "platform/path.h"

namespace cli {

using platform::PathString;

std::vector<PathString> expandWildcards(const std::vector<PathString>& paths,
                                        platform::FileSystemObject& fileSystem) {
  std::vector<PathString> result;
  for (const PathString& path : paths) {
    std::size_t nameStart = platform::lastPartStart(path);
    // "C:*.txt": the names are in drive C's current folder, and keep the drive before them.
    if (nameStart == 0 && path.size() > 2 && path[1] == ':') nameStart = 2;
    const PathString name = path.substr(nameStart);
    if (name.find_first_of(BOMCUT_PATH("*?")) == PathString::npos) {
      result.push_back(path);
      continue;
    }
    // Kept as written, "C:" and "sub\" included, so that what is printed reads as typed.
    const PathString folder = path.substr(0, nameStart);
    std::vector<PathString> names;
    platform::SystemError error;
    if (auto entries = fileSystem.FindFirst(path, error)) {
      do {
        const PathString& found = entries->name();
        if (found != BOMCUT_PATH(".") && found != BOMCUT_PATH("..")) names.push_back(found);
      } while (entries->FindNext());
    }
    if (names.empty()) {
      result.push_back(path);
      continue;
    }
    std::sort(names.begin(), names.end());
    for (const PathString& found : names) result.push_back(folder + found);
  }
  return result;
}

}  // namespace cli
