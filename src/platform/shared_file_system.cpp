#include "platform/file_system.h"

#include <vector>

namespace platform {
namespace {

FileSystemObject* overrideInstance = nullptr;

}  // namespace

FileSystemObject& nativeFileSystem() {
  // Never destroyed: a thread's kept record is removed through it when the thread ends, and
  // MinGW's runtime ends the main thread's thread-local objects after the program's statics.
  static FileSystemObject* const instance = makeNativeFileSystem().release();
  return *instance;
}

FileSystemObject& sharedFileSystem() {
  if (overrideInstance != nullptr) return *overrideInstance;
  return nativeFileSystem();
}

ScopedFileSystemOverride::ScopedFileSystemOverride(FileSystemObject& replacement)
    : previous_(overrideInstance) {
  overrideInstance = &replacement;
}

ScopedFileSystemOverride::~ScopedFileSystemOverride() { overrideInstance = previous_; }

// The folder part keeps its separator, so that the backend joins it with the mask back into
// the very pattern it was given, a drive's root or "/" included.
FolderName::~FolderName() {
  std::shared_ptr<FolderName> above = std::move(parent_);
  while (above && above.use_count() == 1) {
    // The last owner: its parent is taken out before it goes, so that it goes alone.
    std::shared_ptr<FolderName> next = std::move(above->parent_);
    above = std::move(next);
  }
}

PathString FolderName::path() const {
  std::vector<const FolderName*> chain;
  for (const FolderName* name = this; name != nullptr; name = name->parent_.get()) {
    chain.push_back(name);
  }
  PathString path = chain.back()->name_;
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
    if (!path.empty() && !isPathSeparator(path.back())) path += kPathSeparator;
    path += (*it)->name_;
  }
  return path;
}

std::unique_ptr<DirectoryEnumeration> FileSystemObject::FindFirst(const PathString& pattern,
                                                                  SystemError& error) {
  const std::size_t maskStart = lastPartStart(pattern);
  return FindFirstIn(Folder(pattern.substr(0, maskStart)), pattern.substr(maskStart), error);
}

std::optional<std::vector<Folder>> FileSystemObject::SubFolders(const Folder& folder,
                                                                SystemError& error) {
  const std::optional<std::vector<PathString>> names = SubFolderNames(folder, error);
  if (!names) return std::nullopt;
  std::vector<Folder> folders;
  folders.reserve(names->size());
  for (const PathString& name : *names) folders.emplace_back(BuildPath(folder.Path(), name));
  return folders;
}

}  // namespace platform
