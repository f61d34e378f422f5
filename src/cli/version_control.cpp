#include "cli/version_control.h"

#include <vector>

#include "platform/name_match.h"

namespace cli {

bool isVersionControlName(const platform::PathString& name) {
  // Matched by the system's own rule, so that ".GIT" is the same folder where letter case
  // does not count.
  static const std::vector<platform::PathString> names = {BOMCUT_PATH(".git"), BOMCUT_PATH(".hg"),
                                                          BOMCUT_PATH(".svn")};
  return platform::nameMatchesAny(names, name);
}

bool isBareRepository(platform::FileSystemObject& fileSystem, const platform::Folder& folder) {
  // HEAD first: in nearly every folder it is not there, and nothing more is asked. A HEAD that
  // is a link (as old repositories kept it) counts as git itself counts it.
  const platform::PathString head = BOMCUT_PATH("HEAD");
  // The full path goes with the name: a backend that holds no folder opens by it.
  const platform::FileLocation at(platform::joinPath(folder.Path(), head), folder.handle(),
                                  head.size());
  if (!fileSystem.FileExistsAt(at)) {
    platform::SystemError error;
    if (fileSystem.IdentityOfAt(at, platform::LinkPolicy::Refuse, error) || !error.isLink) {
      return false;
    }
  }
  // Folders, not links to them.
  platform::SystemError error;
  return fileSystem.OpenSubFolder(folder, BOMCUT_PATH("objects"), error) &&
         fileSystem.OpenSubFolder(folder, BOMCUT_PATH("refs"), error);
}

}  // namespace cli
