#include <windows.h>

#include "platform/file_system.h"
#include "platform/long_path.h"
#include "platform/win32_file.h"
#include "platform/win32_handles.h"
#include "platform/win32_state.h"
#include "platform/win32_text.h"

namespace platform {
namespace {

std::wstring fullPathName(const std::wstring& path) {
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  full.resize(size);
  return full;
}

// The form of a path that the file API accepts whatever its length.
std::wstring apiPath(const std::wstring& path) {
  if (path.size() < MAX_PATH - 20) return path;
  return win32ApiPath(fullPathName(path));
}

DWORD attributesOf(const std::wstring& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(apiPath(path).c_str());
}

// The path the system has for an open handle, in the form that names every file alike
// whatever path, short name or letter case it was opened by; empty when it cannot say.
std::wstring finalPath(HANDLE handle) {
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_NT;
  DWORD size = GetFinalPathNameByHandleW(handle, nullptr, 0, flags);
  if (size == 0) return {};
  std::wstring path(size, L'\0');
  size = GetFinalPathNameByHandleW(handle, path.data(), size, flags);
  if (size == 0 || size >= path.size()) return {};
  path.resize(size);
  return path;
}

std::wstring withSeparator(std::wstring path) {
  if (!path.empty() && path.back() != L'\\') path.push_back(L'\\');
  return path;
}

// A folder of a walk, held without delete sharing: while it is held, Windows lets nobody
// rename, move or remove it, so the full paths through it name what the walk listed. Emptied
// and turned into a junction it could still lead a path elsewhere, so what is opened through
// it is checked to be in it.
class Win32Folder final : public FolderHandle {
 public:
  explicit Win32Folder(FileHandle handle)
      : handle_(std::move(handle)), finalPath_(withSeparator(finalPath(handle_.get()))) {}
  HANDLE get() const { return handle_.get(); }

  // True when the open file or folder is an entry of this folder, as the system names both;
  // also when the system cannot name them, as then there is nothing to tell them by. The names
  // are compared with the separator that ends the folder's part: the system names a volume's
  // root with it (\Device\HarddiskVolume1\) and every other folder without.
  bool holds(HANDLE entry) const {
    if (finalPath_.empty()) return true;
    std::wstring path = finalPath(entry);
    if (path.empty()) return true;
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] != L'\\') --end;
    if (end == 0) return false;
    path.resize(end);
    return CompareStringOrdinal(path.c_str(), static_cast<int>(path.size()), finalPath_.c_str(),
                                static_cast<int>(finalPath_.size()), TRUE) == CSTR_EQUAL;
  }

 private:
  FileHandle handle_;
  std::wstring finalPath_;
};

SystemError movedDuringTheSearch() {
  SystemError error = errorFromCode(ERROR_CANT_ACCESS_FILE);
  error.isLink = true;
  error.message = "the folder was moved or replaced during the search";
  return error;
}

class Win32Enumeration final : public DirectoryEnumeration {
 public:
  Win32Enumeration(FindHandle handle, const WIN32_FIND_DATAW& first)
      : handle_(std::move(handle)), name_(first.cFileName), attributes_(first.dwFileAttributes) {}

  const PathString& name() const override { return name_; }

  bool FindNext() override {
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(handle_.get(), &data)) return false;
    name_ = data.cFileName;
    attributes_ = data.dwFileAttributes;
    return true;
  }

  // A folder is certain from the listing. Anything else is asked about: Wine lists a Unix FIFO
  // with the attributes of a file that GetFileAttributesW then does not find.
  std::optional<bool> isFile() const override {
    if (attributes_ & FILE_ATTRIBUTE_DIRECTORY) return false;
    return std::nullopt;
  }

 private:
  FindHandle handle_;
  PathString name_;
  DWORD attributes_;
};

class Win32FileSystem final : public FileSystemObject {
 public:
  bool FolderExists(const PathString& path) override {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  std::optional<Folder> GetFolder(const PathString& path) override {
    if (!FolderExists(path)) return std::nullopt;
    std::wstring full = ordinaryPath(fullPathName(path));
    while (full.size() > 1 && isPathSeparator(full.back()) && !isRoot(full)) full.pop_back();
    return Folder(std::move(full));
  }

  // Listed by the folder's path, whether or not it is held: while it is held, nobody can move it.
  std::optional<std::vector<PathString>> SubFolderNames(const Folder& folder,
                                                        SystemError& error) override {
    error = SystemError{};
    WIN32_FIND_DATAW data;
    // Every entry, so no short names are needed, and in large batches.
    FindHandle find(FindFirstFileExW(apiPath(BuildPath(folder.Path(), L"*")).c_str(),
                                     FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH));
    std::vector<PathString> names;
    if (!find) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND) return names;
      error = errorFromCode(code);
      return std::nullopt;
    }
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
      names.push_back(name);
    } while (FindNextFileW(find.get(), &data));
    const DWORD code = GetLastError();
    if (code != ERROR_NO_MORE_FILES) {
      error = errorFromCode(code);
      return std::nullopt;
    }
    return names;
  }

  std::unique_ptr<DirectoryEnumeration> FindFirstIn(const Folder& folder, const PathString& mask,
                                                    SystemError& error) override {
    error = SystemError{};
    const PathString pattern = BuildPath(folder.Path(), mask);
    WIN32_FIND_DATAW data;
    FindHandle find(FindFirstFileW(apiPath(pattern).c_str(), &data));
    if (!find) {
      const DWORD code = GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_NO_MORE_FILES) error = errorFromCode(code);
      return nullptr;
    }
    return std::make_unique<Win32Enumeration>(std::move(find), data);
  }

  std::optional<FileIdentity> FolderIdentity(const Folder& folder, SystemError& error) override {
    return IdentityOfAt(FileLocation(folder.Path()), LinkPolicy::Follow, error);
  }

  bool FileExistsAt(const FileLocation& file) override {
    const DWORD attributes = attributesOf(file.path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  std::optional<FileIdentity> IdentityOfAt(const FileLocation& location, LinkPolicy links,
                                           SystemError& error) override {
    const PathString& path = location.path;
    // An open that asks for no access to the data passes every sharing check.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS |
                        (links == LinkPolicy::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    FileHandle handle = create(apiPath(path), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, flags);
    if (!handle) {
      error = errorFromCode(GetLastError());
      return std::nullopt;
    }
    FileIdentity identity;
    Win32File file(std::move(handle), path);
    if (!file.identity(identity)) {
      error = file.lastError();
      return std::nullopt;
    }
    return identity;
  }

  std::unique_ptr<File> OpenForReadingAt(const FileLocation& file, LinkPolicy links,
                                         SystemError& error) override {
    return checkedInFolder(openForReading(file.path, links, error), file, error);
  }

  std::unique_ptr<File> OpenExclusiveAt(const FileLocation& file, LinkPolicy links,
                                        SystemError& error) override {
    return checkedInFolder(openExclusive(file.path, links, error), file, error);
  }

  std::unique_ptr<File> OpenFileForProbeAt(const FileLocation& file, LinkPolicy links,
                                           SystemError& error) override {
    if (!FileExistsAt(file)) {
      error = SystemError{};
      error.code = 2;
      error.message = "no such file";
      error.notFound = true;
      return nullptr;
    }
    return OpenForReadingAt(file, links, error);
  }

  std::optional<PathString> StateFolder() override { return win32StateFolder(); }
  std::unique_ptr<File> OpenHeld(const PathString& path, bool create,
                                 SystemError& error) override {
    return win32OpenHeld(path, create, error);
  }
  bool RemoveFile(const PathString& path, SystemError& error) override {
    return win32RemoveFile(path, error);
  }

  std::optional<Folder> OpenFolder(const PathString& path, SystemError& error) override {
    error = SystemError{};
    std::optional<Folder> named = GetFolder(path);
    if (!named) {
      error = errorFromCode(path.empty() ? ERROR_PATH_NOT_FOUND : GetLastError());
      if (error.code == 0) error = errorFromCode(ERROR_DIRECTORY);
      return std::nullopt;
    }
    auto handle = openFolder(named->Path(), 0, error);
    if (!handle) return std::nullopt;
    return Folder(named->Path(), std::move(handle));
  }

  std::optional<Folder> OpenSubFolder(const Folder& parent, const PathString& name,
                                      SystemError& error) override {
    error = SystemError{};
    PathString path = BuildPath(parent.Path(), name);
    auto handle = openFolder(path, FILE_FLAG_OPEN_REPARSE_POINT, error);
    if (!handle) return std::nullopt;
    const auto* above = static_cast<const Win32Folder*>(parent.handle().get());
    if (above != nullptr && !above->holds(handle->get())) {
      error = movedDuringTheSearch();
      return std::nullopt;
    }
    return Folder(std::move(path), std::move(handle));
  }

 private:
  static std::unique_ptr<File> openForReading(const PathString& path, LinkPolicy links,
                                              SystemError& error) {
    return open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, links,
                error);
  }

  static std::unique_ptr<File> openExclusive(const PathString& path, LinkPolicy links,
                                             SystemError& error) {
    auto file = open(path, GENERIC_READ | GENERIC_WRITE, 0, links, error);
    // Only a regular file may be rewritten: a device opened by name is no file to shift.
    if (file && GetFileType(static_cast<Win32File&>(*file).handle()) != FILE_TYPE_DISK) {
      error = errorFromCode(ERROR_INVALID_FUNCTION);
      error.message = "not a regular file";
      return nullptr;
    }
    return file;
  }

  // A file opened by its full path is the entry of the folder it was found in, or nothing.
  static std::unique_ptr<File> checkedInFolder(std::unique_ptr<File> opened,
                                               const FileLocation& file, SystemError& error) {
    const auto* folder = static_cast<const Win32Folder*>(file.folder.get());
    if (!opened || folder == nullptr) return opened;
    if (folder->holds(static_cast<Win32File&>(*opened).handle())) return opened;
    error = movedDuringTheSearch();
    return nullptr;
  }

  // A folder held open for a walk. With FILE_FLAG_OPEN_REPARSE_POINT a link or junction is
  // opened as itself and refused, and so is what is not a folder any more.
  static std::shared_ptr<Win32Folder> openFolder(const std::wstring& path, DWORD flags,
                                                 SystemError& error) {
    FileHandle handle =
        create(apiPath(path), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
               FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_BACKUP_SEMANTICS | flags);
    if (!handle) {
      error = errorFromCode(GetLastError());
      return nullptr;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
      BY_HANDLE_FILE_INFORMATION info;
      if (!GetFileInformationByHandle(handle.get(), &info)) {
        error = errorFromCode(GetLastError());
        return nullptr;
      }
      tag.FileAttributes = info.dwFileAttributes;
    }
    const bool link = (flags & FILE_FLAG_OPEN_REPARSE_POINT) &&
                      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (link || !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      // Either way something was put in the folder's place since it was listed.
      error = errorFromCode(link ? ERROR_CANT_ACCESS_FILE : ERROR_DIRECTORY);
      if (link) error.message = "is a symbolic link";
      error.isLink = true;
      return nullptr;
    }
    return std::make_shared<Win32Folder>(std::move(handle));
  }

  static FileHandle create(const std::wstring& path, DWORD access, DWORD share, DWORD flags) {
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof(security);
    return FileHandle(CreateFileW(path.c_str(), access, share, &security, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | flags, nullptr));
  }

  static std::unique_ptr<File> open(const PathString& path, DWORD access, DWORD share,
                                    LinkPolicy links, SystemError& error) {
    const std::wstring name = apiPath(path);
    if (links == LinkPolicy::Follow) {
      FileHandle handle = create(name, access, share, 0);
      if (!handle) {
        error = errorFromCode(GetLastError());
        return nullptr;
      }
      return std::make_unique<Win32File>(std::move(handle), name);
    }
    // Opened as itself, a link shows its reparse tag. Other reparse points (cloud placeholders,
    // deduplicated files) are ordinary files to their users and are opened through.
    FileHandle handle = create(name, access, share, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!handle) {
      error = errorFromCode(GetLastError());
      return nullptr;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      if (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK ||
          tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT) {
        error = errorFromCode(ERROR_CANT_ACCESS_FILE);
        error.isLink = true;
        error.message = "is a symbolic link";
        return nullptr;
      }
      handle.reset();
      handle = create(name, access, share, 0);
      if (!handle) {
        error = errorFromCode(GetLastError());
        return nullptr;
      }
    }
    return std::make_unique<Win32File>(std::move(handle), name);
  }
};

}  // namespace

std::unique_ptr<FileSystemObject> makeNativeFileSystem() {
  return std::make_unique<Win32FileSystem>();
}

}  // namespace platform
