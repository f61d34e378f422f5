#pragma once

#include <memory>
#include <string>

#include "platform/path.h"

namespace cli {

// Whether this build reads what git repositories ignore: every build does.
bool gitignoreAvailable();

// What the git repositories of one walk leave out, as git decides it: the repository that
// holds the walk's folder (found upwards from it) and every one met below it (a submodule, a
// worktree, a clone inside the tree), each with its own .gitignore files, info/exclude and
// core.excludesFile. A tracked file is never ignored, as git status never calls one so, and
// neither is a folder that holds one; outside a repository nothing is. A repository that git
// would not read (another user's, an index it cannot vouch for) fails what it holds.
class IgnoredPaths {
 public:
  struct Verdict {
    bool ignored = false;
    std::string failure;  // set when the repository could not say
  };

  // start: the walk's folder, under the path the walk gives it and its files.
  explicit IgnoredPaths(const platform::PathString& start);
  ~IgnoredPaths();
  IgnoredPaths(const IgnoredPaths&) = delete;
  IgnoredPaths& operator=(const IgnoredPaths&) = delete;

  // Once for every folder the walk enters, the start folder first, before anything in it.
  void enter(const platform::PathString& folder);
  // Whether the file or folder at a path of the walk is left out.
  Verdict of(const platform::PathString& path, bool folder);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace cli
