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

std::optional<Folder> FileSystemObject::OpenFolder(const PathString& path, SystemError& error) {
  error = SystemError{};
  std::optional<Folder> folder = GetFolder(path);
  if (!folder) {
    error.code = 2;
    error.message = "no such folder";
  }
  return folder;
}

std::optional<Folder> FileSystemObject::OpenSubFolder(const Folder& parent, const PathString& name,
                                                      SystemError& error) {
  return OpenFolder(BuildPath(parent.Path(), name), error);
}

std::unique_ptr<DirectoryEnumeration> FileSystemObject::FindFirstIn(const Folder& folder,
                                                                    const PathString& mask,
                                                                    SystemError& error) {
  return FindFirst(BuildPath(folder.Path(), mask), error);
}

std::optional<std::vector<PathString>> FileSystemObject::SubFolderNames(const Folder& folder,
                                                                        SystemError& error) {
  const std::optional<std::vector<Folder>> folders = SubFolders(folder, error);
  if (!folders) return std::nullopt;
  std::vector<PathString> names;
  names.reserve(folders->size());
  for (const Folder& sub : *folders) {
    const PathString& path = sub.Path();
    std::size_t begin = path.size();
    while (begin > 0 && !isPathSeparator(path[begin - 1])) --begin;
    names.push_back(path.substr(begin));
  }
  return names;
}

std::optional<FileIdentity> FileSystemObject::FolderIdentity(const Folder& folder,
                                                             SystemError& error) {
  return IdentityOf(folder.Path(), LinkPolicy::Follow, error);
}

bool FileSystemObject::FileExistsAt(const FileLocation& file) { return FileExists(file.path); }

std::optional<FileIdentity> FileSystemObject::IdentityOfAt(const FileLocation& file,
                                                           LinkPolicy links, SystemError& error) {
  return IdentityOf(file.path, links, error);
}

std::unique_ptr<File> FileSystemObject::OpenForReadingAt(const FileLocation& file, LinkPolicy links,
                                                         SystemError& error) {
  return OpenForReading(file.path, links, error);
}

std::unique_ptr<File> FileSystemObject::OpenExclusiveAt(const FileLocation& file, LinkPolicy links,
                                                        SystemError& error) {
  return OpenExclusive(file.path, links, error);
}

std::unique_ptr<File> FileSystemObject::OpenFileForProbeAt(const FileLocation& file,
                                                           LinkPolicy links, SystemError& error) {
  if (!FileExistsAt(file)) {
    error = SystemError{};
    error.code = 2;
    error.message = "no such file";
    error.notFound = true;
    return nullptr;
  }
  return OpenForReadingAt(file, links, error);
}

}  // namespace platform
