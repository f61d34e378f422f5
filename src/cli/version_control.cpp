#include "cli/version_control.h"

#include <filesystem>
#include <system_error>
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

bool isBareRepository(const platform::PathString& folder) {
  namespace fs = std::filesystem;
  std::error_code failed;
  const fs::path base(folder);
  // HEAD first: in nearly every folder it is not there, and nothing more is asked. A HEAD that
  // is a link (as old repositories kept it) counts as git itself counts it.
  const fs::file_status head = fs::symlink_status(base / "HEAD", failed);
  if (failed || !(fs::is_regular_file(head) || fs::is_symlink(head))) return false;
  return fs::is_directory(fs::symlink_status(base / "objects", failed)) && !failed &&
         fs::is_directory(fs::symlink_status(base / "refs", failed)) && !failed;
}

}  // namespace cli
