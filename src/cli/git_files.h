#pragma once

#include <map>
#include <string>
#include <vector>

namespace cli {

// The paths a git index tracks (its versions 2, 3 and 4), sorted; false, with the reason, for
// an index this reader cannot vouch for. hashSize: 20, or 32 in a repository of SHA-256.
bool readGitIndex(const std::string& bytes, std::size_t hashSize, std::vector<std::string>& paths,
                  std::string& failure);

// The values of a git configuration file, by their full names in lower case but for a
// subsection's ("core.excludesfile", "safe.directory"), each name's values in file order; a
// name alone is "true". Folded into `values`, after what is there already.
void readGitConfig(const std::string& bytes, std::map<std::string, std::vector<std::string>>& values);

// A configuration value that says yes or no; `otherwise` where it says neither.
bool gitBoolean(const std::string& value, bool otherwise);

}  // namespace cli
