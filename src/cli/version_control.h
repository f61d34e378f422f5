#pragma once

#include "platform/path.h"

namespace cli {

// Whether a name found in a walk is version control's own: the folders of git, Mercurial and
// Subversion, and the file ".git" that points a worktree or a submodule at its repository.
// A walk passes over them unless asked not to: a mark in HEAD, a ref or a pack index leaves
// the repository unreadable to its own tools.
bool isVersionControlName(const platform::PathString& name);

// Whether a folder, whatever its name, is a git repository of its own with no working tree (a
// bare clone, "project.git"): its HEAD file beside its objects and refs folders. Its files are
// version control's as much as those of a ".git" folder.
bool isBareRepository(const platform::PathString& folder);

}  // namespace cli
