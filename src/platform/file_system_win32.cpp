#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"
#include "platform/long_path.h"
#include "platform/system_paths.h"
#include "platform/win32_file.h"
#include "platform/win32_handles.h"
#include "platform/win32_open_in_folder.h"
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

// The name the system has for an open handle: the volume's device and the path on it, each
// link on the way resolved (Wine resolves a Unix link too). Empty when it cannot say. The
// object's own name, and not GetFinalPathNameByHandleW: Wine answers that with several requests
// to its server and to another process, at a cost of a small file's whole rewrite.
std::wstring finalPath(HANDLE handle) {
  std::vector<std::uint64_t> buffer(512);
  for (int attempt = 0; attempt < 2; ++attempt) {
    ULONG needed = 0;
    const auto bytes = static_cast<ULONG>(buffer.size() * sizeof buffer[0]);
    constexpr auto kObjectNameInformation = static_cast<OBJECT_INFORMATION_CLASS>(1);
    const NTSTATUS result =
        NtQueryObject(handle, kObjectNameInformation, buffer.data(), bytes, &needed);
    if (NT_SUCCESS(result)) {
      const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
      if (name->Buffer == nullptr) return {};
      return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
    }
    if (needed <= bytes) return {};
    buffer.resize(needed / sizeof buffer[0] + 1);
  }
  return {};
}

std::wstring withSeparator(std::wstring path) {
  if (!path.empty() && path.back() != L'\\') path.push_back(L'\\');
  return path;
}

SystemError movedDuringTheSearch() {
  SystemError error = errorFromCode(ERROR_CANT_ACCESS_FILE);
  error.isLink = true;
  error.message = "the folder was moved or replaced during the search";
  return error;
}

// A folder of a walk, held without delete sharing: while it is held, Windows lets nobody
// rename, move or remove it. Its entries are opened through its handle, by name, so what is
// opened is its own entry. A host that follows a link met in such an open (Wine follows a Unix
// one) could still lead elsewhere, so what is opened through it is also checked to be in it:
// at once for an open that may write or whose reader acts on what it reads, and before its
// identity is first told for a probe, which costs a file that is only read nothing.
class Win32Folder final : public FolderHandle, public EntryCheck {
 public:
  // The serial number of a volume, asked once for all the folders that share it: -1 until then.
  using SharedSerial = std::shared_ptr<std::atomic<std::int64_t>>;

  // A subfolder checked to be in a folder held shares that folder's volume, and its serial.
  explicit Win32Folder(FileHandle handle, SharedSerial volume = {})
      : handle_(std::move(handle)),
        finalPath_(withSeparator(finalPath(handle_.get()))),
        volume_(volume ? std::move(volume) : std::make_shared<std::atomic<std::int64_t>>(-1)) {}
  HANDLE get() const { return handle_.get(); }
  const SharedSerial& volume() const { return volume_; }

  std::optional<DWORD> volumeSerial() const override {
    std::int64_t known = volume_->load(std::memory_order_relaxed);
    if (known < 0) {
      BY_HANDLE_FILE_INFORMATION info;
      if (!GetFileInformationByHandle(handle_.get(), &info)) return std::nullopt;
      known = info.dwVolumeSerialNumber;
      volume_->store(known, std::memory_order_relaxed);
    }
    return static_cast<DWORD>(known);
  }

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

  // A probe's file, checked when the probe finds something to act on: in this folder, and a
  // file on a disk (Wine lists a Unix FIFO as a file). With nameKnown nothing is asked again:
  // the file is one this folder let through, as it was then.
  std::optional<SystemError> refuses(HANDLE file) const override { return refuses(file, false); }
  std::optional<SystemError> refuses(HANDLE file, bool nameKnown) const {
    if (nameKnown) return std::nullopt;  // and its kind was told then
    if (!holds(file)) return movedDuringTheSearch();
    if (GetFileType(file) != FILE_TYPE_DISK) {
      SystemError error = errorFromCode(ERROR_INVALID_FUNCTION);
      error.message = "not a regular file";
      return error;
    }
    return std::nullopt;
  }

  void foundAsItWas(const FileState& state) const override {
    passed(state.identity.index, state.changed.whole);
  }

  void passed(std::uint64_t index, std::int64_t changed) const override {
    const std::lock_guard<std::mutex> lock(passedMutex_);
    passed_[index] = changed;
  }

  // Whether the file open on `file` is one that this folder let through and that has not
  // changed since: the same index, and the same change time, which moves when the file is
  // renamed, linked, written or replaced by one made since under a reused index. Such a file is
  // the folder's entry still, and its rewrite needs no second look at its name (a request to
  // Wine's server, as much as the rest of a small file's open).
  bool passedAsItIs(HANDLE file) const {
    {
      const std::lock_guard<std::mutex> lock(passedMutex_);
      if (passed_.empty()) return false;
    }
    LARGE_INTEGER index{};
    IO_STATUS_BLOCK status{};
    FILE_BASIC_INFO basic{};
    if (!NT_SUCCESS(NtQueryInformationFile(file, &status, &index, sizeof index,
                                           FileInternalInformation)) ||
        !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
      return false;
    }
    const std::int64_t changed =
        basic.ChangeTime.QuadPart != 0 ? basic.ChangeTime.QuadPart : basic.LastWriteTime.QuadPart;
    const std::lock_guard<std::mutex> lock(passedMutex_);
    const auto found = passed_.find(static_cast<std::uint64_t>(index.QuadPart));
    return found != passed_.end() && found->second == changed;
  }

 private:
  FileHandle handle_;
  std::wstring finalPath_;
  SharedSerial volume_;
  mutable std::mutex passedMutex_;
  mutable std::unordered_map<std::uint64_t, std::int64_t> passed_;
};

class Win32Enumeration final : public DirectoryEnumeration {
 public:
  Win32Enumeration(FindHandle handle, const WIN32_FIND_DATAW& first) : handle_(std::move(handle)) {
    take(first);
  }

  const PathString& name() const override { return name_; }

  bool FindNext() override {
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(handle_.get(), &data)) return false;
    take(data);
    return true;
  }

  // Taken from the listing, with no question of its own: its open tells a folder put in a
  // file's place since. An entry listed without a byte is asked about, as it costs little: Wine
  // lists a Unix FIFO as an empty file, which GetFileAttributesW then does not find.
  std::optional<bool> isFile() const override {
    if (attributes_ & FILE_ATTRIBUTE_DIRECTORY) return false;
    if (empty_) return std::nullopt;
    return true;
  }
  bool onlineOnly() const override {
    return !(attributes_ & FILE_ATTRIBUTE_DIRECTORY) && dataKeptElsewhere(attributes_);
  }

 private:
  void take(const WIN32_FIND_DATAW& data) {
    name_ = data.cFileName;
    attributes_ = data.dwFileAttributes;
    empty_ = data.nFileSizeLow == 0 && data.nFileSizeHigh == 0;
  }

  FindHandle handle_;
  PathString name_;
  DWORD attributes_ = 0;
  bool empty_ = false;
};

class Win32FileSystem final : public FileSystemObject {
 public:
  bool FolderExists(const PathString& path) override {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  PathKind KindOf(const PathString& path) override {
    if (path.empty()) return PathKind::Nothing;
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // What names nothing, and what is there but refuses the question.
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                     error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH ||
                     error == ERROR_BAD_NET_NAME || error == ERROR_INVALID_DRIVE
                 ? PathKind::Nothing
                 : PathKind::Other;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::Other;
  }

  bool NamesLink(const PathString& path) override {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }

  PathString FullPath(const PathString& path) override { return systemFullPath(path); }
  PathString ResolvedPath(const PathString& path) override { return systemResolvedPath(path); }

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
    // No short names are asked for (the mask still matches through them), and in large batches.
    FindHandle find(FindFirstFileExW(apiPath(pattern).c_str(), FindExInfoBasic, &data,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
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
    if (file.onlineOnly) return refuseOnlineOnly(error);
    return open(file, GENERIC_READ, kShareAll, links, false, error);
  }

  std::unique_ptr<File> OpenExclusiveAt(const FileLocation& file, LinkPolicy links,
                                        SystemError& error) override {
    if (file.onlineOnly) return refuseOnlineOnly(error);
    auto opened = open(file, GENERIC_READ | GENERIC_WRITE, 0, links, false, error);
    // Only a regular file may be rewritten: a device opened by name is no file to shift. One
    // opened through a folder held has been asked already.
    if (opened && !file.folder &&
        GetFileType(static_cast<Win32File&>(*opened).handle()) != FILE_TYPE_DISK) {
      error = errorFromCode(ERROR_INVALID_FUNCTION);
      error.message = "not a regular file";
      return nullptr;
    }
    return opened;
  }

  // Through a held folder, the open itself tells a folder from a file, and the rest is told
  // before the probe gives the file's identity: one question for a file that is only read.
  std::unique_ptr<File> OpenFileForProbeAt(const FileLocation& file, LinkPolicy links,
                                           SystemError& error) override {
    if (file.onlineOnly) return refuseOnlineOnly(error);
    if (file.folder) return open(file, GENERIC_READ, kShareAll, links, true, error);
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
  std::unique_ptr<File> OpenHeld(const PathString& path, bool create, SystemError& error) override {
    return win32OpenHeld(path, create, error);
  }
  bool RemoveHeld(std::unique_ptr<File> held, const PathString& path, SystemError& error) override {
    return win32RemoveHeld(std::move(held), path, error);
  }
  // Windows has no flush of a folder's names alone for a user who may not flush the whole
  // volume: what a power cut keeps of them is what NTFS's own journal of names kept.
  bool FlushFolderOf(const PathString& /*path*/, SystemError& /*error*/) override { return true; }
  // A change notification tells of writes, not of opens.
  bool UnwrittenOpensGoUnseen() const override { return true; }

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
    const auto* above = static_cast<const Win32Folder*>(parent.handle().get());
    auto handle = above != nullptr ? openFolderIn(*above, name, error)
                                   : openFolder(path, FILE_FLAG_OPEN_REPARSE_POINT, error);
    if (!handle) return std::nullopt;
    if (above != nullptr && !above->holds(handle->get())) {
      error = movedDuringTheSearch();
      return std::nullopt;
    }
    return Folder(parent, name, std::move(handle));
  }

 private:
  static constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

  static std::unique_ptr<File> refuseOnlineOnly(SystemError& error) {
    error = onlineOnlyError();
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
    return heldIfFolder(std::move(handle), flags & FILE_FLAG_OPEN_REPARSE_POINT, error);
  }

  // A subfolder opened by name through the folder above, as itself.
  static std::shared_ptr<Win32Folder> openFolderIn(const Win32Folder& above, const PathString& name,
                                                   SystemError& error) {
    DWORD code = 0;
    FileHandle handle = openInFolder(above.get(), name, EntryKind::Folder,
                                     FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, true, code);
    if (!handle) {
      error = errorFromCode(code);
      // What is not a folder any more was put in the folder's place since it was listed.
      if (code == ERROR_DIRECTORY) error.isLink = true;
      return nullptr;
    }
    // Taken only once it is found to be in the folder above, and so on its volume.
    return heldIfFolder(std::move(handle), true, error, above.volume());
  }

  static std::shared_ptr<Win32Folder> heldIfFolder(FileHandle handle, bool asItself,
                                                   SystemError& error,
                                                   Win32Folder::SharedSerial volume = {}) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
      BY_HANDLE_FILE_INFORMATION info;
      if (!GetFileInformationByHandle(handle.get(), &info)) {
        error = errorFromCode(GetLastError());
        return nullptr;
      }
      tag.FileAttributes = info.dwFileAttributes;
    }
    const bool link = asItself && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (link || !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      // Either way something was put in the folder's place since it was listed.
      error = errorFromCode(link ? ERROR_CANT_ACCESS_FILE : ERROR_DIRECTORY);
      if (link) error.message = "is a symbolic link";
      error.isLink = true;
      return nullptr;
    }
    return std::make_shared<Win32Folder>(std::move(handle), std::move(volume));
  }

  static FileHandle create(const std::wstring& path, DWORD access, DWORD share, DWORD flags) {
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof(security);
    return FileHandle(CreateFileW(path.c_str(), access, share, &security, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | flags, nullptr));
  }

  // Opens the file by name through the folder it was found in, or by its path when it has
  // none. Refusing links, a link is opened as itself and refused; other reparse points (cloud
  // files, deduplicated files) are ordinary files to their users and are opened through. With
  // checkLater, the check that the file is the folder's is left to the file's first look at
  // itself.
  static std::unique_ptr<File> open(const FileLocation& file, DWORD access, DWORD share,
                                    LinkPolicy links, bool checkLater, SystemError& error) {
    const std::wstring path = apiPath(file.path);
    const auto folder = std::static_pointer_cast<const Win32Folder>(file.folder);
    const PathString name = folder ? file.name() : PathString();
    const auto attempt = [&](bool asItself) {
      if (!folder) return create(path, access, share, asItself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
      DWORD code = 0;
      FileHandle opened =
          openInFolder(folder->get(), name, EntryKind::File, access, share, asItself, code);
      SetLastError(code);
      return opened;
    };
    FileHandle handle = attempt(links == LinkPolicy::Refuse);
    if (!handle) {
      error = errorFromCode(GetLastError());
      return nullptr;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (links == LinkPolicy::Refuse &&
        GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      if (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK ||
          tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT) {
        error = errorFromCode(ERROR_CANT_ACCESS_FILE);
        error.isLink = true;
        error.message = "is a symbolic link";
        return nullptr;
      }
      handle.reset();
      handle = attempt(false);
      if (!handle) {
        error = errorFromCode(GetLastError());
        return nullptr;
      }
    }
    if (!folder) return std::make_unique<Win32File>(std::move(handle), path);
    if (checkLater) return std::make_unique<Win32File>(std::move(handle), path, folder);
    const bool known = (access & GENERIC_WRITE) && folder->passedAsItIs(handle.get());
    if (std::optional<SystemError> refused = folder->refuses(handle.get(), known)) {
      error = std::move(*refused);
      return nullptr;
    }
    return std::make_unique<Win32File>(std::move(handle), path, nullptr, folder);
  }
};

}  // namespace

std::unique_ptr<FileSystemObject> makeNativeFileSystem() {
  return std::make_unique<Win32FileSystem>();
}

}  // namespace platform
