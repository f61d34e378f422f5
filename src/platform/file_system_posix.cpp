#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix_error.h"
#include "platform/posix_file.h"
#include "platform/posix_folders.h"
#include "platform/posix_listing.h"
#include "platform/posix_paths.h"
#include "platform/posix_state.h"
#include "platform/system_paths.h"

namespace platform {
namespace {

// The kind of the open file (its S_IFMT bits), or -1 with errno. An open file's kind never
// changes, so what the kernel already knows of it is the answer: a share's client is not sent
// to ask the server again, as a full stat would.
int fileKind(int fd) {
#ifdef STATX_TYPE
  struct statx known;
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE, &known) == 0 &&
      (known.stx_mask & STATX_TYPE)) {
    return known.stx_mode & S_IFMT;
  }
#endif
  struct stat info;
  if (::fstat(fd, &info) != 0) return -1;
  return static_cast<int>(info.st_mode & S_IFMT);
}

// True for a regular file, the only kind that is probed or rewritten; false otherwise, with
// the reason in error.
bool isRegularFile(int fd, SystemError& error) {
  const int kind = fileKind(fd);
  if (kind < 0) {
    error = errorFromErrno(errno);
    return false;
  }
  const auto mode = static_cast<mode_t>(kind);
  if (S_ISREG(mode)) return true;
  error = errorFromErrno(S_ISDIR(mode) ? EISDIR : EINVAL);
  if (!S_ISDIR(mode)) error.message = "not a regular file";
  return false;
}

// Why an open with these flags failed with `code`. A link as the last component is refused with
// ELOOP, or with ENOTDIR where a folder was asked for; ENOTDIR also says that what stands there
// is no folder. Either way something was put in the place of what was found.
SystemError openFailure(int code, int flags) {
  SystemError error = errorFromErrno(code);
  if ((flags & O_NOFOLLOW) != 0 &&
      (code == ELOOP || ((flags & O_DIRECTORY) != 0 && code == ENOTDIR))) {
    error.isLink = true;
    error.message = "is a symbolic link";
  }
  return error;
}

// What a file is opened for.
enum class Use {
  Read,     // whatever kind of file it is
  Probe,    // read, a regular file only
  Rewrite,  // read and written, a regular file only, locked and leased
};

// Whether a listed entry is a subfolder, and no link to one: the listing's type says so where
// it gives one; otherwise `isFolder` asks the file system, without following a link.
template <typename AskFolder>
bool isSubFolder(const DirectoryEntry& entry, AskFolder isFolder) {
  if (entry.name == "." || entry.name == "..") return false;
  if (entry.type == DT_DIR) return true;
  return entry.type == DT_UNKNOWN && isFolder(entry);
}

bool statPath(const PathString& path, struct stat& info) {
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

PosixFolder* posixFolder(const Folder& folder) {
  return static_cast<PosixFolder*>(folder.handle().get());
}

class PosixFileSystem final : public FileSystemObject {
 public:
  bool FolderExists(const PathString& path) override {
    struct stat info;
    return statPath(path, info) && S_ISDIR(info.st_mode);
  }

  PathKind KindOf(const PathString& path) override {
    struct stat info;
    if (!statPath(path, info)) {
      return path.empty() || errno == ENOENT || errno == ENOTDIR ? PathKind::Nothing
                                                                 : PathKind::Other;
    }
    return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::Other;
  }

  bool NamesLink(const PathString& path) override {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  }

  PathString FullPath(const PathString& path) override { return systemFullPath(path); }
  PathString ResolvedPath(const PathString& path) override { return systemResolvedPath(path); }

  std::optional<Folder> GetFolder(const PathString& path) override {
    if (!FolderExists(path)) return std::nullopt;
    std::optional<PathString> full = lexicalAbsolutePath(path);
    if (!full) return std::nullopt;
    return Folder(std::move(*full));
  }

  std::optional<Folder> OpenFolder(const PathString& path, SystemError& error) override {
    error = SystemError{};
    const bool relative = path.empty() || path.front() != '/';
    if (relative && !currentFolder()) {
      error = errno == ENOENT ? noCurrentFolder() : errorFromErrno(errno);
      return std::nullopt;
    }
    // The kernel resolves the path, ".." after a link included, as every other program does.
    FileDescriptor fd(::open(path.empty() ? "" : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
      error = errorFromErrno(errno);
      return std::nullopt;
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) {
      error = errorFromErrno(errno);
      return std::nullopt;
    }
    std::optional<PathString> shown = shownFolderPath(path, info);
    if (!shown) {
      error = noCurrentFolder();
      return std::nullopt;
    }
    std::shared_ptr<PosixFolder> folder = adoptFolder(nullptr, *shown, fd.release(), error);
    if (!folder) return std::nullopt;
    return Folder(std::move(*shown), std::move(folder));
  }

  std::optional<Folder> OpenSubFolder(const Folder& parent, const PathString& name,
                                      SystemError& error) override {
    error = SystemError{};
    PosixFolder* folder = posixFolder(parent);
    if (folder == nullptr) return OpenFolder(BuildPath(parent.Path(), name), error);
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = -1;
    {
      const FolderDescriptor descriptor(*folder);
      if (descriptor.get() < 0) {
        error = descriptor.error();
        return std::nullopt;
      }
      fd = ::openat(descriptor.get(), name.c_str(), flags);
    }
    if (fd < 0) {
      error = openFailure(errno, flags);
      return std::nullopt;
    }
    auto parentHandle = std::static_pointer_cast<PosixFolder>(parent.handle());
    std::shared_ptr<PosixFolder> child = adoptFolder(std::move(parentHandle), name, fd, error);
    if (!child) return std::nullopt;
    return Folder(parent, name, std::move(child));
  }

  std::unique_ptr<DirectoryEnumeration> FindFirstIn(const Folder& folder, const PathString& mask,
                                                    SystemError& error) override {
    PosixFolder* handle = posixFolder(folder);
    if (handle == nullptr) return findByPattern(BuildPath(folder.Path(), mask), error);
    handle->listing = sortedEntries(*handle, error);
    if (!handle->listing) return nullptr;
    return matchingEntries(*handle->listing, mask);
  }

  std::optional<std::vector<PathString>> SubFolderNames(const Folder& folder,
                                                        SystemError& error) override {
    PosixFolder* handle = posixFolder(folder);
    if (handle == nullptr) return subFolderNamesByPath(folder.Path(), error);
    error = SystemError{};
    std::optional<std::vector<DirectoryEntry>> entries = std::move(handle->listing);
    handle->listing.reset();
    if (!entries) entries = sortedEntries(*handle, error);
    if (!entries) return std::nullopt;
    std::vector<PathString> names;
    const FolderDescriptor descriptor(*handle);
    const auto isFolder = [&](const DirectoryEntry& entry) {
      struct stat info;
      return descriptor.get() >= 0 &&
             ::fstatat(descriptor.get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISDIR(info.st_mode);
    };
    for (DirectoryEntry& entry : *entries) {
      if (isSubFolder(entry, isFolder)) names.push_back(std::move(entry.name));
    }
    return names;
  }

  std::optional<FileIdentity> FolderIdentity(const Folder& folder, SystemError& error) override {
    PosixFolder* handle = posixFolder(folder);
    if (handle == nullptr) return identityByPath(folder.Path(), LinkPolicy::Follow, error);
    return FileIdentity{static_cast<std::uint64_t>(handle->device()),
                        static_cast<std::uint64_t>(handle->inode())};
  }

  bool FileExistsAt(const FileLocation& file) override {
    auto* folder = static_cast<PosixFolder*>(file.folder.get());
    if (folder == nullptr) {
      struct stat info;
      return statPath(file.path, info) && S_ISREG(info.st_mode);
    }
    const FolderDescriptor descriptor(*folder);
    struct stat info;
    return descriptor.get() >= 0 &&
           ::fstatat(descriptor.get(), file.name().c_str(), &info, 0) == 0 && S_ISREG(info.st_mode);
  }

  std::optional<FileIdentity> IdentityOfAt(const FileLocation& file, LinkPolicy links,
                                           SystemError& error) override {
    auto* folder = static_cast<PosixFolder*>(file.folder.get());
    if (folder == nullptr) return identityByPath(file.path, links, error);
    const FolderDescriptor descriptor(*folder);
    if (descriptor.get() < 0) {
      error = descriptor.error();
      return std::nullopt;
    }
    struct stat info;
    if (::fstatat(descriptor.get(), file.name().c_str(), &info,
                  links == LinkPolicy::Follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
      error = errorFromErrno(errno);
      return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
  }

  std::unique_ptr<File> OpenForReadingAt(const FileLocation& file, LinkPolicy links,
                                         SystemError& error) override {
    return openAt(file, Use::Read, links, error);
  }

  std::unique_ptr<File> OpenExclusiveAt(const FileLocation& file, LinkPolicy links,
                                        SystemError& error) override {
    return openAt(file, Use::Rewrite, links, error);
  }

  // Opened first and asked after: what the open file is cannot change under it, while a look by
  // name before the open could be answered for another file than the one opened.
  std::unique_ptr<File> OpenFileForProbeAt(const FileLocation& file, LinkPolicy links,
                                           SystemError& error) override {
    return openAt(file, Use::Probe, links, error);
  }

  std::optional<PathString> StateFolder() override { return posixStateFolder(); }
  std::unique_ptr<File> OpenHeld(const PathString& path, bool create, SystemError& error) override {
    return posixOpenHeld(path, create, error);
  }
  bool RemoveHeld(std::unique_ptr<File> held, const PathString& path, SystemError& error) override {
    return posixRemoveHeld(std::move(held), path, error);
  }
  bool FlushFolderOf(const PathString& path, SystemError& error) override {
    return posixFlushFolderOf(path, error);
  }

 private:
  std::optional<std::vector<PathString>> subFolderNamesByPath(const PathString& path,
                                                              SystemError& error) {
    auto entries = sortedEntries(path, error);
    if (!entries) return std::nullopt;
    std::vector<PathString> names;
    const auto isFolder = [&](const DirectoryEntry& entry) {
      struct stat info;
      return ::lstat(BuildPath(path, entry.name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    };
    for (DirectoryEntry& entry : *entries) {
      if (isSubFolder(entry, isFolder)) names.push_back(std::move(entry.name));
    }
    return names;
  }

  static std::unique_ptr<DirectoryEnumeration> findByPattern(const PathString& pattern,
                                                             SystemError& error) {
    const std::size_t slash = pattern.rfind('/');
    const PathString folder = slash == PathString::npos ? PathString(".")
                              : slash == 0              ? PathString("/")
                                                        : pattern.substr(0, slash);
    const PathString mask = slash == PathString::npos ? pattern : pattern.substr(slash + 1);
    const auto entries = sortedEntries(folder, error);
    if (!entries) return nullptr;
    return matchingEntries(*entries, mask);
  }

  static std::optional<FileIdentity> identityByPath(const PathString& path, LinkPolicy links,
                                                    SystemError& error) {
    struct stat info;
    const int result =
        links == LinkPolicy::Follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (result != 0) {
      error = errorFromErrno(errno);
      return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
  }

  static std::unique_ptr<File> openAt(const FileLocation& file, Use use, LinkPolicy links,
                                      SystemError& error) {
    auto* folder = static_cast<PosixFolder*>(file.folder.get());
    if (folder == nullptr) return open(AT_FDCWD, file.path, use, links, error);
    const FolderDescriptor descriptor(*folder);
    if (descriptor.get() < 0) {
      error = descriptor.error();
      return nullptr;
    }
    return open(descriptor.get(), file.name(), use, links, error);
  }

  // The advisory lock keeps two rewrites of one file, by this program or another copy of it,
  // from overlapping. A probe takes none: it only reads, the rewrite checks the mark again under
  // its own lock, and a lock and its release per probe cost a large tree dearly.
  static std::unique_ptr<File> open(int folder, const PathString& path, Use use, LinkPolicy links,
                                    SystemError& error) {
    const int flags = (use == Use::Rewrite ? O_RDWR : O_RDONLY) |
                      (links == LinkPolicy::Refuse ? O_NOFOLLOW : 0) | O_CLOEXEC | O_NOCTTY |
                      O_NONBLOCK;
    FileDescriptor fd(::openat(folder, path.c_str(), flags));
    if (fd.get() < 0) {
      error = openFailure(errno, flags);
      return nullptr;
    }
    // A reader learns what else it has from its read, and is spared the extra call.
    if (use != Use::Read && !isRegularFile(fd.get(), error)) return nullptr;
    if (use == Use::Rewrite && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      error = errorFromErrno(errno);
      return nullptr;
    }
    auto file = std::make_unique<PosixFile>(fd.get());
    fd.release();
    if (use == Use::Rewrite) file->holdOthersOut();
    return file;
  }
};

}  // namespace

std::unique_ptr<FileSystemObject> makeNativeFileSystem() {
  return std::make_unique<PosixFileSystem>();
}

}  // namespace platform
