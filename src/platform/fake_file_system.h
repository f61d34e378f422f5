#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "platform/file_system.h"

namespace platform {

// An in-memory file system for tests: folders and files under full paths, and faults that
// strike a chosen call, which no real file system makes happen on demand.
class FakeFileSystem final : public FileSystemObject {
 public:
  enum class Operation {
    GetSize,
    Seek,
    Read,
    Write,
    Truncate,
    OpenForReading,
    OpenExclusive,
    GetTime,
    SetTime
  };
  enum class FaultKind {
    Fail,   // the call returns false
    Short,  // a read or write moves only `bytes` bytes and reports success
  };
  struct Fault {
    Operation operation;
    int atCall;  // 1 for the first call of that operation on this file system
    FaultKind kind = FaultKind::Fail;
    std::uint32_t bytes = 0;
  };

  // Adds a folder and every folder above it.
  void addFolder(const PathString& path);
  // Adds a file (and the folders above it) with the given content.
  void addFile(const PathString& path, std::vector<std::uint8_t> content);
  const std::vector<std::uint8_t>& content(const PathString& path) const;

  // A folder that exists but whose entries cannot be listed.
  void makeUnreadable(const PathString& folder) { unreadable_.insert(folder); }
  // A file that another process holds open without sharing: every open fails.
  void lock(const PathString& file) { locked_.insert(file); }
  void unlock(const PathString& file) { locked_.erase(file); }
  void addFault(Fault fault) { faults_.push_back(fault); }
  // Every open from now on fails as when the process has no file left to open.
  void exhaustFileLimit(bool exhausted) { fileLimitExhausted_ = exhausted; }

  int openFiles() const { return openFiles_; }
  int openEnumerations() const { return openEnumerations_; }
  int maxOpenEnumerations() const { return maxOpenEnumerations_; }
  int calls(Operation operation) const;

  bool FileExists(const PathString& path) override;
  bool FolderExists(const PathString& path) override;
  std::optional<Folder> GetFolder(const PathString& path) override;
  std::optional<std::vector<Folder>> SubFolders(const Folder& folder,
                                                SystemError& error) override;
  std::unique_ptr<DirectoryEnumeration> FindFirst(const PathString& pattern,
                                                  SystemError& error) override;
  std::unique_ptr<File> OpenForReading(const PathString& path, LinkPolicy links,
                                       SystemError& error) override;
  std::unique_ptr<File> OpenExclusive(const PathString& path, LinkPolicy links,
                                      SystemError& error) override;

  std::optional<FileIdentity> IdentityOf(const PathString& path, LinkPolicy links,
                                         SystemError& error) override;

  // A file's modification time, as setModificationTime left it (0 for a new file).
  FileTime modificationTime(const PathString& path) const { return nodes_.at(path).modified; }
  void setModificationTime(const PathString& path, FileTime time) {
    nodes_.at(path).modified = time;
  }
  // A sparse file: the file system holds only `allocated` bytes of it.
  void setAllocated(const PathString& path, std::uint64_t allocated) {
    nodes_.at(path).allocated = allocated;
  }
  void setFreeSpace(std::uint64_t bytes) { freeSpace_ = bytes; }

  // Counts the call and gives the fault that strikes it, if one does (used by the fake files).
  const Fault* strike(Operation operation);

 private:
  friend class FakeFile;
  friend class FakeEnumeration;
  struct Node {
    bool folder = false;
    std::vector<std::uint8_t> content;
    std::uint64_t index = 0;
    FileTime modified;
    std::optional<std::uint64_t> allocated;  // nothing: all of it
  };

  std::vector<PathString> childNames(const PathString& folder) const;
  std::unique_ptr<File> open(const PathString& path, Operation operation, SystemError& error);

  std::map<PathString, Node> nodes_;
  std::set<PathString> unreadable_;
  std::set<PathString> locked_;
  std::set<PathString> heldExclusively_;
  std::vector<Fault> faults_;
  std::map<Operation, int> callCounts_;
  bool fileLimitExhausted_ = false;
  int openFiles_ = 0;
  int openEnumerations_ = 0;
  int maxOpenEnumerations_ = 0;
  std::uint64_t nextIndex_ = 1;
  std::uint64_t freeSpace_ = std::uint64_t(1) << 40;
};

}  // namespace platform
