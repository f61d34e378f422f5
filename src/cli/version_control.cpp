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

}  // namespace cli
