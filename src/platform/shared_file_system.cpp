#include "platform/file_system.h"

namespace platform {
namespace {

FileSystemObject* overrideInstance = nullptr;

}  // namespace

FileSystemObject& sharedFileSystem() {
  if (overrideInstance != nullptr) return *overrideInstance;
  static const std::unique_ptr<FileSystemObject> instance = makeNativeFileSystem();
  return *instance;
}

ScopedFileSystemOverride::ScopedFileSystemOverride(FileSystemObject& replacement)
    : previous_(overrideInstance) {
  overrideInstance = &replacement;
}

ScopedFileSystemOverride::~ScopedFileSystemOverride() { overrideInstance = previous_; }

// The folder part keeps its separator, so that the backend joins it with the mask back into
// the very pattern it was given, a drive's root or "/" included.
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
