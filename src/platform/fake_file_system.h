#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "platform/file_system.h"

namespace platform {

// An in-memory file system for tests: files, folders and links, and faults that strike a chosen
// call, which no real file system makes happen on demand. Its folders are held open as a real
// handle holds one: what is listed and opened through a folder held open is in that very
// folder, however it is renamed, removed or swapped for a link afterwards. A call by path finds
// the folder from the root, as a location without a folder does, and goes on from there the
// same way.
class FakeFileSystem final : public FileSystemObject {
 public:
  enum class Operation {
    GetSize,
    Read,
    Write,
    Truncate,
    OpenForReading,
    OpenExclusive,
    GetTime,
    SetTime,
    Flush,
    FlushFolder
  };
  enum class FaultKind {
    Fail,   // the call returns false
    Short,  // a read or write moves only `bytes` bytes and reports success
    // A write moves the bytes up to the first page end of the file past where it starts (as a
    // kill between two pages of it leaves it) and reports success.
    ShortToPage,
  };
  struct Fault {
    Operation operation;
    int atCall;  // 1 for the first call of that operation on this file system
    FaultKind kind = FaultKind::Fail;
    std::uint32_t bytes = 0;
  };

  FakeFileSystem();
  ~FakeFileSystem() override;

  // Adds a folder and every folder above it.
  void addFolder(const PathString& path);
  // Adds a file (and the folders above it) with the given content; a file already there keeps
  // its identity and takes the content, as when another program saves it in place.
  void addFile(const PathString& path, std::vector<std::uint8_t> content);
  // A symbolic link under `path` to the full path `target`, which need not exist.
  void addLink(const PathString& path, const PathString& target);
  // Gives the entry under `from` (a link itself, not what it names) the path `to`.
  void rename(const PathString& from, const PathString& to);
  // Takes the entry, with everything in it, out of its folder.
  void remove(const PathString& path);
  // The content of the file under the path, a link followed.
  const std::vector<std::uint8_t>& content(const PathString& path) const;

  // A folder that exists but whose entries cannot be listed.
  void makeUnreadable(const PathString& folder);
  // A file that another process holds open without sharing: every open fails.
  void lock(const PathString& file);
  void unlock(const PathString& file);
  void addFault(Fault fault) { faults_.push_back(fault); }
  // Runs at the start of every exclusive open: another program that gets to the file just
  // before the rewrite does.
  void beforeExclusiveOpen(std::function<void()> hook) { beforeExclusiveOpen_ = std::move(hook); }
  // Every open from now on fails as when the process has no file left to open.
  void exhaustFileLimit(bool exhausted) { fileLimitExhausted_ = exhausted; }
  // Whether a listing says which entries are files, as most file systems do; without it, as
  // without a type in the listing, the walk asks of each entry.
  void setListingTellsKinds(bool tells) { listingTellsKinds_ = tells; }
  // A cloud file whose data is kept online only: its listing says so, and an open that reaches
  // its data anyway (as a download would) is counted.
  void setOnlineOnly(const PathString& file, bool onlineOnly);
  int onlineOnlyOpens() const { return onlineOnlyOpens_; }

  int openFiles() const { return openFiles_; }
  int openEnumerations() const { return openEnumerations_; }
  int maxOpenEnumerations() const { return maxOpenEnumerations_; }
  int calls(Operation operation) const;

  bool FolderExists(const PathString& path) override;
  PathKind KindOf(const PathString& path) override;
  bool NamesLink(const PathString& path) override;
  // A path that begins with a separator (or a drive) is full; any other is taken from the root.
  PathString FullPath(const PathString& path) override;
  PathString ResolvedPath(const PathString& path) override;
  std::optional<Folder> GetFolder(const PathString& path) override;
  std::optional<Folder> OpenFolder(const PathString& path, SystemError& error) override;
  std::optional<Folder> OpenSubFolder(const Folder& parent, const PathString& name,
                                      SystemError& error) override;
  std::unique_ptr<DirectoryEnumeration> FindFirstIn(const Folder& folder, const PathString& mask,
                                                    SystemError& error) override;
  std::optional<std::vector<PathString>> SubFolderNames(const Folder& folder,
                                                        SystemError& error) override;
  std::optional<FileIdentity> FolderIdentity(const Folder& folder, SystemError& error) override;
  bool FileExistsAt(const FileLocation& file) override;
  std::optional<FileIdentity> IdentityOfAt(const FileLocation& file, LinkPolicy links,
                                           SystemError& error) override;
  std::unique_ptr<File> OpenForReadingAt(const FileLocation& file, LinkPolicy links,
                                         SystemError& error) override;
  std::unique_ptr<File> OpenExclusiveAt(const FileLocation& file, LinkPolicy links,
                                        SystemError& error) override;
  std::unique_ptr<File> OpenFileForProbeAt(const FileLocation& file, LinkPolicy links,
                                           SystemError& error) override;
  std::optional<PathString> StateFolder() override;
  std::unique_ptr<File> OpenHeld(const PathString& path, bool create, SystemError& error) override;
  bool RemoveHeld(std::unique_ptr<File> held, const PathString& path, SystemError& error) override;
  bool FlushFolderOf(const PathString& path, SystemError& error) override;
  bool UnwrittenOpensGoUnseen() const override { return true; }
  // Where StateFolder points; nothing: the platform names none.
  void setStateFolder(std::optional<PathString> folder) { stateFolder_ = std::move(folder); }

  // A file's modification time, as setModificationTime left it (0 for a new file).
  FileTime modificationTime(const PathString& path) const;
  void setModificationTime(const PathString& path, FileTime time);
  // A sparse file: the file system holds only `allocated` bytes of it.
  void setAllocated(const PathString& path, std::uint64_t allocated);
  void setFreeSpace(std::uint64_t bytes) { freeSpace_ = bytes; }

  // Called after every write, cut and flush of any file: a test that throws from it stops the
  // program there, as a power cut does.
  void onWriteOrFlush(std::function<void()> hook) { afterWriteOrFlush_ = std::move(hook); }
  // The same after every change of a name that the program makes (OpenHeld's making and
  // renaming of a record, RemoveHeld's removal) and after every FlushFolderOf.
  void onNameStep(std::function<void()> hook) { afterNameStep_ = std::move(hook); }
  // What a power cut leaves of every file: what was flushed, and of the writes since (sector by
  // sector) and the cuts, none without `random`, or a random half of them. Of each folder's
  // names: what its last flush held, and of the changes the program made since, none without
  // `random`, or the first few of them in their order (a journal keeps them in order). A change
  // from outside (addFile, rename, remove...) is on the storage at once.
  void powerCut(std::mt19937_64* random);
  void afterWriteOrFlush();

  // Counts the call and gives the fault that strikes it, if one does (used by the fake files).
  const Fault* strike(Operation operation);

 private:
  friend class FakeFile;
  friend class FakeFolder;
  struct Node;
  enum class Kind { File, Folder, Link };

  // An entry's name and the folder it is looked up in.
  struct Place {
    std::shared_ptr<Node> folder;
    PathString name;
  };

  std::shared_ptr<Node> newNode(Kind kind);
  // The folder that holds the last part of the path, found from the root, and that part;
  // nothing when a folder on the way is missing or no folder. `followed` counts the links
  // followed so far, so that a loop of them ends.
  std::optional<Place> placeOf(const PathString& path, SystemError& error, int followed = 0) const;
  // Where the file is: in its held folder, or found from the root.
  std::optional<Place> placeOf(const FileLocation& file, SystemError& error) const;
  // The entry named in the folder, a link in its place followed or not.
  std::shared_ptr<Node> entry(const Place& place, LinkPolicy links, SystemError& error,
                              int followed = 0) const;
  std::shared_ptr<Node> find(const PathString& path, LinkPolicy links, SystemError& error,
                             int followed = 0) const;
  // What the path names, a link followed; throws when nothing is there (the test's mistake).
  std::shared_ptr<Node> existing(const PathString& path) const;
  // The folder a walk holds; one known only by its path is found from the root.
  std::shared_ptr<Node> heldFolder(const Folder& folder, SystemError& error) const;
  // The entries matching the last part of the pattern in the folder its other parts name.
  std::unique_ptr<DirectoryEnumeration> findByPattern(const PathString& pattern,
                                                      SystemError& error);
  std::unique_ptr<DirectoryEnumeration> list(const Node& folder, const PathString& mask,
                                             SystemError& error);
  std::unique_ptr<File> open(const FileLocation& file, LinkPolicy links, Operation operation,
                             SystemError& error);
  // The name in the folder given a node, or taken with nothing, by a change from outside: on the
  // storage at once, as though made long before.
  static void setDurably(Node& folder, const PathString& name, std::shared_ptr<Node> node);
  // Names changed by the program, not yet on the storage; each call is one step.
  void changeNames(Node& folder, std::vector<std::pair<PathString, std::shared_ptr<Node>>> change);
  void afterNameStep();

  std::shared_ptr<Node> root_;
  std::vector<Fault> faults_;
  std::function<void()> beforeExclusiveOpen_;
  // Counted from every thread that calls (the command line's workers probe side by side); the
  // tree itself is only read while they do.
  mutable std::mutex countsMutex_;
  std::function<void()> afterWriteOrFlush_;
  std::function<void()> afterNameStep_;
  std::map<Operation, int> callCounts_;
  bool fileLimitExhausted_ = false;
  bool listingTellsKinds_ = false;
  std::atomic<int> openFiles_{0};
  std::atomic<int> onlineOnlyOpens_{0};
  int openEnumerations_ = 0;
  int maxOpenEnumerations_ = 0;
  std::uint64_t nextIndex_ = 1;
  std::uint64_t freeSpace_ = std::uint64_t(1) << 40;
  std::optional<PathString> stateFolder_ = PathString(BOMCUT_PATH("/state/bomcut"));
};

}  // namespace platform
