#pragma once

#include "platform/file_system.h"

namespace cli {

// Whether a name found in a walk is version control's own: the folders of git, Mercurial and
// Subversion, and the file ".git" that points a worktree or a submodule at its repository.
// A walk passes over them unless asked not to: a mark in HEAD, a ref or a pack index leaves
// the repository unreadable to its own tools.
bool isVersionControlName(const platform::PathString& name);

// Whether a folder, whatever its name, is a git repository of its own with no working tree (a
// bare clone, "project.git"): its HEAD file beside its objects and refs folders. Its files are
// version control's as much as those of a ".git" folder. Asked through the folder held open,
// by names alone: however deep the folder, the question costs the same.
bool isBareRepository(platform::FileSystemObject& fileSystem, const platform::Folder& folder);

}  // namespace cli
