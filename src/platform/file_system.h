#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/path.h"

namespace platform {

// An error as the operating system reported it: its own code and its own message (UTF-8).
struct SystemError {
  std::int64_t code = 0;
  std::string message;
  // The open failed because no further file can be opened by this process.
  bool tooManyOpenFiles = false;
  // The open was refused because the path names a symbolic link, which was not to be followed.
  bool isLink = false;
  // The open was refused because another open of the file shuts it out, for now.
  bool busy = false;
  // Nothing is there under the path.
  bool notFound = false;
  // The file's data is not on this computer (a cloud file kept online only): opening it would
  // fetch all of it, so it was not opened.
  bool onlineOnly = false;
};

// What an open of a file that the listing says is kept online only gives instead. The code is
// Windows' own for a file not available on this computer.
inline SystemError onlineOnlyError() {
  SystemError error;
  error.code = 4350;
  error.message = "kept online only: not opened, so as not to download it";
  error.onlineOnly = true;
  return error;
}

// What a file is whatever path it was reached by: device and inode on POSIX, volume serial and
// file index on Windows. Two paths with equal identities name the same file.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A file's modification time as the backend keeps it: read from a file and written back to it,
// never interpreted, so no date is out of range.
struct FileTime {
  std::int64_t whole = 0;
  std::int64_t fraction = 0;
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

// What an open file is and how it stands: when any of it differs between two looks, the file
// was replaced or changed between them.
struct FileState {
  FileIdentity identity;
  std::uint64_t size = 0;
  // The last change to the file's content or to what is recorded about it.
  FileTime changed;
  friend bool operator==(const FileState&, const FileState&) = default;
};

// Whether an open that meets a symbolic link as the path's last component opens the file the
// link names, or is refused.
enum class LinkPolicy { Follow, Refuse };

// What is under a path, a link there followed: nothing, a folder, or anything else (a file, or
// something that is there but cannot be asked what it is).
enum class PathKind { Nothing, Folder, Other };

// One open file, closed when the object goes. Offsets and sizes are 64-bit counts from the start
// of the file; a read or write names where it goes, so no position is kept between calls. Each
// call returns false on failure and leaves the reason in lastError().
class File {
 public:
  virtual ~File() = default;
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  virtual bool size(std::uint64_t& bytes) = 0;
  // Reads up to count bytes from the offset; fewer, and success, only where the file ends (or a
  // transfer stops short, which the caller carries on from).
  virtual bool readAt(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count,
                      std::uint32_t& transferred) = 0;
  // Writes the bytes at the offset, the file growing where they go past its end.
  virtual bool writeAt(std::uint64_t offset, const std::uint8_t* buffer, std::uint32_t count,
                       std::uint32_t& transferred) = 0;
  // Makes the file end at the offset.
  virtual bool truncateAt(std::uint64_t offset) = 0;
  // Writes the bytes behind the end of the file as it stands at that moment, even while another
  // program appends to it, and gives the offset at which they went. This default relies on a
  // handle that shuts every other writer out, as an unshared open on Windows does; a backend
  // whose exclusive open cannot do that does it in one step.
  virtual bool append(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& transferred,
                      std::uint64_t& at) {
    transferred = 0;
    return size(at) && writeAt(at, buffer, count, transferred);
  }
  virtual bool identity(FileIdentity& identity) = 0;
  virtual bool getModificationTime(FileTime& time) = 0;
  // Sets the modification time and nothing else; writes after it may move it again.
  virtual bool setModificationTime(const FileTime& time) = 0;
  virtual bool state(FileState& state) = 0;
  // The bytes the file system has set aside for the file: less than its size for a sparse or
  // compressed file, whose rewrite then needs space that the file does not hold yet.
  virtual bool allocatedSize(std::uint64_t& bytes) = 0;
  // The space that writes to this file may still take on its volume.
  virtual bool freeSpace(std::uint64_t& bytes) = 0;
  // Hands every byte written so far to the storage itself, so that it outlasts a power cut, and
  // returns when it is there.
  virtual bool flush() = 0;
  // Lets the storage begin to take what has been written, without waiting for it, so that a
  // flush later waits less; no promise of its own.
  virtual void startFlush() {}

  const SystemError& lastError() const { return lastError_; }

 protected:
  SystemError lastError_;
};

// A folder held open by a walk. Whatever is renamed, removed or swapped for a link around it
// later, what is listed and opened through it is inside this very folder. Only the backend
// that made it knows what it holds.
class FolderHandle {
 public:
  virtual ~FolderHandle() = default;
  // A file a search found to be this folder's own regular file, as it stood then. A backend
  // whose rewrite looks again at the name of the file it opens may take a file that is still
  // as it was (the same index, the same change time) as that file; nothing by default.
  virtual void foundAsItWas(const FileState& /*state*/) const {}
};

// A folder by its own name in the folder above it, or by its full path for the first folder of
// a chain. A walk holds one of these for every level it is in, so each keeps only its own name:
// the full paths of all the levels together would grow with the square of the depth.
class FolderName {
 public:
  FolderName(std::shared_ptr<FolderName> parent, PathString name)
      : parent_(std::move(parent)), name_(std::move(name)) {}
  // Lets go of a long chain one link at a time, never as deep as the chain is.
  ~FolderName();
  FolderName(const FolderName&) = delete;
  FolderName& operator=(const FolderName&) = delete;

  // The full path, built from the names up the chain.
  PathString path() const;

 private:
  std::shared_ptr<FolderName> parent_;
  PathString name_;
};

class Folder {
 public:
  explicit Folder(PathString path, std::shared_ptr<FolderHandle> handle = nullptr)
      : name_(std::make_shared<FolderName>(nullptr, std::move(path))), handle_(std::move(handle)) {}
  // The subfolder of parent by that name.
  Folder(const Folder& parent, PathString name, std::shared_ptr<FolderHandle> handle)
      : name_(std::make_shared<FolderName>(parent.name_, std::move(name))),
        handle_(std::move(handle)) {}
  // The folder's full path: what the user is shown, not what its entries are opened by. Built
  // on each call, as long as the folder is deep.
  PathString Path() const { return name_->path(); }
  // The folder held open; nothing for a folder known by its path alone.
  const std::shared_ptr<FolderHandle>& handle() const { return handle_; }

 private:
  std::shared_ptr<FolderName> name_;
  std::shared_ptr<FolderHandle> handle_;
};

// Where a file is: its name in a folder held open by the walk that found it, or its path alone
// for a file named outright. The full path is what the user is shown either way.
struct FileLocation {
  PathString path;
  std::shared_ptr<FolderHandle> folder;  // nothing: opened by path
  std::size_t nameStart = 0;             // where the name begins in path
  // The listing said that the file's data is not on this computer: every open for its data
  // is refused with onlineOnlyError(), without a question to the file system. Cleared by a
  // user who asks for such files to be read all the same.
  bool onlineOnly = false;

  FileLocation() = default;
  explicit FileLocation(PathString fullPath) : path(std::move(fullPath)) {}
  FileLocation(PathString fullPath, std::shared_ptr<FolderHandle> in, std::size_t nameLength)
      : path(std::move(fullPath)), folder(std::move(in)), nameStart(path.size() - nameLength) {}
  PathString name() const { return path.substr(nameStart); }
};

// An open directory enumeration, positioned on one entry; closed when the object goes.
class DirectoryEnumeration {
 public:
  virtual ~DirectoryEnumeration() = default;
  DirectoryEnumeration() = default;
  DirectoryEnumeration(const DirectoryEnumeration&) = delete;
  DirectoryEnumeration& operator=(const DirectoryEnumeration&) = delete;

  // The name (not the path) of the entry in hand.
  virtual const PathString& name() const = 0;
  // Moves to the next matching entry; false when none is left.
  virtual bool FindNext() = 0;
  // What FileExists would say of the entry in hand, when the listing already tells it;
  // nothing when it has to be asked (a link, or a listing that does not give the type).
  virtual std::optional<bool> isFile() const { return std::nullopt; }
  // Whether the listing says that the entry's data is kept online only (a cloud file not on
  // this computer), so that a walk can pass it on without a question of its own.
  virtual bool onlineOnly() const { return false; }
};

// What the engine and the folder search need of the file system, and nothing more. A backend
// implements the calls by location; a location without a folder names the file by its full
// path, and each call by path is its call by location for that location, so that both go
// through one set of checks.
class FileSystemObject {
 public:
  virtual ~FileSystemObject() = default;

  // True only for an existing folder: false for a file, a missing path or an empty text.
  virtual bool FolderExists(const PathString& path) = 0;
  virtual PathKind KindOf(const PathString& path) = 0;
  // Whether the path's last part is a symbolic link (on Windows any reparse point, a junction
  // too), which is not followed to tell.
  virtual bool NamesLink(const PathString& path) = 0;
  // The path made full against the current folder as the platform makes it, no link resolved;
  // the path as it is when that cannot be done.
  virtual PathString FullPath(const PathString& path) = 0;
  // The path with every link on the way resolved as far as it leads to something, and made full
  // and normal beyond, with no separator at its end: two paths to one file give one text.
  virtual PathString ResolvedPath(const PathString& path) = 0;
  // The folder under its full path as the platform writes it; nothing when it is not a folder.
  virtual std::optional<Folder> GetFolder(const PathString& path) = 0;
  virtual PathString BuildPath(const PathString& path, const PathString& name) {
    return joinPath(path, name);
  }

  // The folder the user named, held open (a link there is followed: the user chose it), under
  // its full path; nothing, with the reason, when it cannot be opened.
  virtual std::optional<Folder> OpenFolder(const PathString& path, SystemError& error) = 0;
  // A subfolder found in a listing of parent, held open; never through a link or junction (the
  // error then says isLink), so that nothing swapped in after the listing leads elsewhere.
  virtual std::optional<Folder> OpenSubFolder(const Folder& parent, const PathString& name,
                                              SystemError& error) = 0;
  // Opens an enumeration of the entries of the folder, files and folders alike, whose names
  // match the mask; nothing when none matches (error then has code 0) or when the folder cannot
  // be read (error says why).
  virtual std::unique_ptr<DirectoryEnumeration> FindFirstIn(const Folder& folder,
                                                            const PathString& mask,
                                                            SystemError& error) = 0;
  // The names of the folder's direct subfolders in the platform's order; nothing when it cannot
  // be listed, with the reason in error. Links to folders are not subfolders: following them
  // could walk a cycle forever.
  virtual std::optional<std::vector<PathString>> SubFolderNames(const Folder& folder,
                                                                SystemError& error) = 0;
  // What the folder is, so that a walk can tell when it crosses into another volume.
  virtual std::optional<FileIdentity> FolderIdentity(const Folder& folder, SystemError& error) = 0;
  // True only for an existing file: false for a folder and for a location where nothing is.
  virtual bool FileExistsAt(const FileLocation& file) = 0;
  // The identity of the file, asked without opening it for reading or writing, so that it is
  // known also while another program holds the file without sharing.
  virtual std::optional<FileIdentity> IdentityOfAt(const FileLocation& file, LinkPolicy links,
                                                   SystemError& error) = 0;
  // Read-only open for reading from the start of the file.
  virtual std::unique_ptr<File> OpenForReadingAt(const FileLocation& file, LinkPolicy links,
                                                 SystemError& error) = 0;
  // Read-write open of an existing regular file that nobody else may open while it is held.
  virtual std::unique_ptr<File> OpenExclusiveAt(const FileLocation& file, LinkPolicy links,
                                                SystemError& error) = 0;
  // As OpenForReadingAt, for a regular file only: a folder, a FIFO or a device is refused.
  // The probe's open: where the backend can tell the kind from the open file itself, it costs
  // one question to the file system instead of two, which a share answers a round trip each.
  virtual std::unique_ptr<File> OpenFileForProbeAt(const FileLocation& file, LinkPolicy links,
                                                   SystemError& error) = 0;

  // The folder of this user's own state, where a rewrite keeps the record of how far it has come:
  // a later run finds every record there without walking anything. Nothing when the platform
  // names no such folder.
  virtual std::optional<PathString> StateFolder() = 0;
  // Opens the file for reading and writing, made (with the folders above it) when it is missing
  // and `create` is set. While it is open here, another OpenHeld of it fails with busy set; the
  // hold ends with the close or with the process, however the process ends.
  virtual std::unique_ptr<File> OpenHeld(const PathString& path, bool create,
                                         SystemError& error) = 0;
  // Removes the file that `held` (from OpenHeld of `path`) holds, while it still holds it, and
  // then lets it go: no other OpenHeld can take the file in between and find it as though its
  // holder had died. True when it is gone.
  virtual bool RemoveHeld(std::unique_ptr<File> held, const PathString& path,
                          SystemError& error) = 0;
  // Puts the names of the folder that holds `path` on the storage as they stand, and returns
  // when they are there. Until then a power cut may give every name made, renamed or removed
  // in that folder since its last flush back its state at that flush, however well the files'
  // own bytes were flushed: a record made by OpenHeld, or removed by RemoveHeld, is found (or
  // not) by a later run only once this has followed.
  virtual bool FlushFolderOf(const PathString& path, SystemError& error) = 0;
  // Whether a file opened for writing and closed unwritten goes unseen by other programs. Where
  // it is seen (Linux tells every watcher of the file of such a close, as of a save), a run
  // reads a file before it opens it to rewrite it.
  virtual bool UnwrittenOpensGoUnseen() const { return false; }

  // The same calls for a file or folder named by its path alone.
  bool FileExists(const PathString& path) { return FileExistsAt(FileLocation(path)); }
  std::optional<FileIdentity> IdentityOf(const PathString& path, LinkPolicy links,
                                         SystemError& error) {
    return IdentityOfAt(FileLocation(path), links, error);
  }
  std::unique_ptr<File> OpenForReading(const PathString& path, LinkPolicy links,
                                       SystemError& error) {
    return OpenForReadingAt(FileLocation(path), links, error);
  }
  std::unique_ptr<File> OpenExclusive(const PathString& path, LinkPolicy links,
                                      SystemError& error) {
    return OpenExclusiveAt(FileLocation(path), links, error);
  }
  // The entries matching the last component of pattern (a folder path joined with a mask).
  std::unique_ptr<DirectoryEnumeration> FindFirst(const PathString& pattern, SystemError& error);
  // The folder's direct subfolders, as SubFolderNames lists them.
  std::optional<std::vector<Folder>> SubFolders(const Folder& folder, SystemError& error);
};

// The one file-system object of the program, made on first use and kept to the end.
FileSystemObject& sharedFileSystem();
// The platform's own backend, whatever stands in the shared one's place: made on first use and
// never destroyed, so that it outlives every thread, the main thread included.
FileSystemObject& nativeFileSystem();

// Puts another file-system object in the shared one's place for as long as it lives (tests).
class ScopedFileSystemOverride {
 public:
  explicit ScopedFileSystemOverride(FileSystemObject& replacement);
  ~ScopedFileSystemOverride();
  ScopedFileSystemOverride(const ScopedFileSystemOverride&) = delete;
  ScopedFileSystemOverride& operator=(const ScopedFileSystemOverride&) = delete;

 private:
  FileSystemObject* previous_;
};

// Whether a read-only open that is refused as busy means that another program is rewriting the
// file: on POSIX only a rewrite's lease refuses a reader, on Windows any unshared open does.
#ifdef _WIN32
inline constexpr bool kBusyReaderMeansRewrite = false;
#else
inline constexpr bool kBusyReaderMeansRewrite = true;
#endif

// The backend for the platform the program was built for.
std::unique_ptr<FileSystemObject> makeNativeFileSystem();

}  // namespace platform
