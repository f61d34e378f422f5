#pragma once

#include <string>
#include <vector>

namespace cli {

// git's wildcard match of a rule against a path ('/'-separated, relative): '*' and '?' never
// match '/', "**" between slashes (or at either end) matches any number of folders, brackets
// take ranges, classes and '!' or '^'. Fold: letter case does not count (core.ignoreCase).
bool wildMatch(const std::string& pattern, const std::string& text, bool fold);

// The rules of one file that says what git ignores (.gitignore, info/exclude,
// core.excludesFile), read as git reads them.
class IgnoreRules {
 public:
  // bytes: the file's; base: the folder it governs, relative to the top of the working tree,
  // empty or ending in '/'.
  IgnoreRules(const std::string& bytes, std::string base);

  enum class Answer { None, Ignored, Kept };
  // What the last rule that matches says of a path below base (relative to the top), its last
  // part starting at `name`.
  Answer decide(const std::string& path, std::size_t name, bool folder, bool fold) const;
  bool empty() const { return rules_.empty(); }

 private:
  struct Rule {
    std::string pattern;
    bool negated = false;
    bool folderOnly = false;
    bool anyFolder = false;  // no '/' in it: matched against the last part at any depth
    // A rule without wildcards is compared, not matched.
    bool literal = false;
    bool suffix = false;  // a star, then no wildcard
  };
  std::vector<Rule> rules_;
  std::string base_;
};

}  // namespace cli
