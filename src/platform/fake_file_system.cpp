/*
 * Keeps a tree of nodes in memory and answers file and folder calls from it, failing or cutting
 * short chosen calls by operation and call number. A path is split into parts, walked from the
 * root by placeOf, entry and find, which call one another to follow links, and ends at a shared
 * node that open files and folders hold directly, so a rename does not disturb them. Content and
 * names are each kept twice: as calls see them now, and as last flushed with the changes since.
 * Writes and changeNames add to those changes, flush and FlushFolderOf settle them, and powerCut
 * rebuilds the tree from what was settled plus whatever it lets through.
 */
#include "platform/fake_file_system.h"

#include <algorithm>
#include <stdexcept>

#include "platform/name_match.h"

namespace platform {

// One file, folder or link. The tree, the flushed names, the pending name changes and the open
// handles share ownership, so a node whose name is removed lives on while one of them still refers
// to it.
struct FakeFileSystem::Node {
  Kind kind = Kind::File;
  // Handed out once per node by newNode and never changed here, so it serves as the identity of
  // the node through renames and new content.
  std::uint64_t index = 0;
  std::vector<std::uint8_t> content;
  FileTime modified;
  std::optional<std::uint64_t> allocated;  // nothing: all of it
  bool locked = false;
  // Raised and lowered by the FakeFile objects opened exclusively; while it is above zero, open
  // and OpenHeld refuse the file as busy.
  int exclusiveHolders = 0;
  std::map<PathString, std::shared_ptr<Node>> children;  // a folder's, in byte order
  // A folder's names as a power cut leaves them: as they stood at its last flush, and the
  // changes since in their order, each of which (with all before it) may or may not have
  // reached the disk. A change is a name given a node, or taken (nothing), or both at once (a
  // rename).
  std::map<PathString, std::shared_ptr<Node>> durableChildren;
  using NameChange = std::vector<std::pair<PathString, std::shared_ptr<Node>>>;
  std::vector<NameChange> pendingNames;
  // Works on the current names only and leaves durableChildren alone. Taking a name that is not
  // there does nothing, so a change can be replayed on the flushed names as well.
  void apply(const NameChange& change) {
    for (const auto& [name, node] : change) {
      if (node) {
        children[name] = node;
      } else {
        children.erase(name);
      }
    }
  }
  bool unreadable = false;
  bool onlineOnly = false;  // a cloud file's data, not on this computer
  PathString target;        // a link's
  // What a power cut leaves: the content as last flushed, and the changes since, sector by
  // sector, any of which may or may not have reached the disk.
  std::vector<std::uint8_t> durable;
  // A flush of the data does not keep the times (fdatasync does not): what a power cut leaves of
  // them is what they were when the file was made or last set from outside, or, with a random
  // cut, maybe the newest.
  FileTime durableModified;
  // With `cut` set, the content is resized to `at` and `bytes` is empty; otherwise `bytes` go in
  // at `at` and lie within one 512-byte sector, as writeAt splits them.
  struct Change {
    bool cut = false;
    std::uint64_t at = 0;
    std::vector<std::uint8_t> bytes;
  };
  // In the order the calls were made, which powerCut relies on when it replays them over
  // `durable`.
  std::vector<Change> pending;
};

namespace {

// As many links as the system follows in one path before it gives up on a loop.
constexpr int kMostLinks = 40;

SystemError fakeError(std::int64_t code, const char* message) {
  SystemError error;
  error.code = code;
  error.message = message;
  return error;
}

SystemError notFound(const char* message = "no such file") {
  SystemError error = fakeError(2, message);
  error.notFound = true;
  return error;
}

SystemError isLink() {
  SystemError error = fakeError(40, "is a symbolic link");
  error.isLink = true;
  return error;
}

// The parts of a path between its separators; "." names the folder it stands in.
std::vector<PathString> partsOf(const PathString& path) {
  // Leading, doubled and trailing separators give empty parts, which are dropped: "/a//./b/" gives
  // a and b, and "/" gives nothing. A ".." is kept as a name like any other; of the callers only
  // ResolvedPath gives it a meaning.
  std::vector<PathString> parts;
  std::size_t begin = 0;
  while (begin < path.size()) {
    std::size_t end = begin;
    while (end < path.size() && !isPathSeparator(path[end])) ++end;
    PathString part = path.substr(begin, end - begin);
    if (!part.empty() && part != BOMCUT_PATH(".")) parts.push_back(std::move(part));
    begin = end + 1;
  }
  return parts;
}

}  // namespace

// A folder held open: the folder itself, whatever name it has now.
class FakeFolder final : public FolderHandle {
 public:
  explicit FakeFolder(std::shared_ptr<FakeFileSystem::Node> held) : node(std::move(held)) {}
  const std::shared_ptr<FakeFileSystem::Node> node;
};

class FakeFile final : public File {
 public:
  using Node = FakeFileSystem::Node;
  // Opening and closing are the life of this object: the constructor takes the counts and the
  // destructor gives them back, so an exclusive hold ends when the File is destroyed. It keeps a
  // reference to its file system, which must outlive it.
  FakeFile(FakeFileSystem& owner, std::shared_ptr<Node> node, bool exclusive)
      : owner_(owner), node_(std::move(node)), exclusive_(exclusive) {
    ++owner_.openFiles_;
    if (exclusive_) ++node_->exclusiveHolders;
  }
  ~FakeFile() override {
    --owner_.openFiles_;
    if (exclusive_) --node_->exclusiveHolders;
  }

  // A positioned transfer is the read or write that it is, as the real ones are one call.
  bool size(std::uint64_t& bytes) override {
    // Here, as in the other calls that move no bytes, a fault of any kind is a failure; only
    // readAt and writeAt look at what kind it is.
    if (owner_.strike(FakeFileSystem::Operation::GetSize)) return fail();
    bytes = node_->content.size();
    return true;
  }

  bool readAt(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count,
              std::uint32_t& transferred) override {
    transferred = 0;
    const auto* fault = owner_.strike(FakeFileSystem::Operation::Read);
    if (fault && fault->kind == FakeFileSystem::FaultKind::Fail) return fail();
    // A fault other than Fail shortens the read but lets it succeed. With fault->bytes at 0
    // nothing is moved, which a caller cannot tell from the end of the file.
    if (fault) count = std::min(count, fault->bytes);
    const auto& data = node_->content;
    // At or past the end the call succeeds with nothing transferred, which is how the end is told.
    // The test also keeps the subtraction below from wrapping: with 10 bytes of content, offset 8
    // and count 4, it gives 2.
    if (offset < data.size()) {
      transferred =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(count, data.size() - offset));
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), transferred, buffer);
    }
    return true;
  }

  bool writeAt(std::uint64_t offset, const std::uint8_t* buffer, std::uint32_t count,
               std::uint32_t& transferred) override {
    transferred = 0;
    const auto* fault = owner_.strike(FakeFileSystem::Operation::Write);
    if (fault && fault->kind == FakeFileSystem::FaultKind::Fail) return fail();
    if (fault && fault->kind == FakeFileSystem::FaultKind::ShortToPage) {
      // Stops the write at the next 4096-byte boundary: at offset 5000 that is 8192, so a count of
      // 10000 becomes 3192. A write that begins on a boundary may still move one full page.
      count = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(count, (offset / 4096 + 1) * 4096 - offset));
    } else if (fault) {
      count = std::min(count, fault->bytes);
    }
    auto& data = node_->content;
    // A write that starts past the end leaves zeros in the gap, since resize fills with them.
    if (data.size() < offset + count) data.resize(offset + count);
    std::copy_n(buffer, count, data.begin() + static_cast<std::ptrdiff_t>(offset));
    // Records the write sector by sector so that a power cut can keep some sectors and lose
    // others. Offset 500 with count 600 becomes three changes: 500 to 512, 512 to 1024 and 1024 to
    // 1100.
    for (std::uint64_t at = offset; at < offset + count; at = (at / 512 + 1) * 512) {
      const std::uint64_t end = std::min<std::uint64_t>(offset + count, (at / 512 + 1) * 512);
      node_->pending.push_back(
          {false, at, std::vector<std::uint8_t>(buffer + (at - offset), buffer + (end - offset))});
    }
    // As a real file system does: a write moves the modification time.
    ++node_->modified.whole;
    transferred = count;
    // Comes last, when content, pending changes and `transferred` are all in place, so the hook
    // sees the write as done. A write failed by a fault returns earlier and does not reach it.
    owner_.afterWriteOrFlush();
    return true;
  }

  // Also lengthens the file, with zeros, when the offset is past its end. It is recorded as one
  // change, so a power cut keeps or loses it as a whole.
  bool truncateAt(std::uint64_t offset) override {
    if (owner_.strike(FakeFileSystem::Operation::Truncate)) return fail();
    node_->content.resize(offset);
    node_->pending.push_back({true, offset, {}});
    owner_.afterWriteOrFlush();
    return true;
  }

  // The first number is 1 for every node, so two identities differ only by the index.
  bool identity(FileIdentity& identity) override {
    identity = FileIdentity{1, node_->index};
    return true;
  }

  bool getModificationTime(FileTime& time) override {
    if (owner_.strike(FakeFileSystem::Operation::GetTime)) return fail();
    time = node_->modified;
    return true;
  }

  bool setModificationTime(const FileTime& time) override {
    if (owner_.strike(FakeFileSystem::Operation::SetTime)) return fail();
    // Leaves durableModified as it was, so a power cut may bring the older time back; the file
    // system's own setModificationTime sets both.
    node_->modified = time;
    return true;
  }

  bool state(FileState& state) override {
    state.identity = FileIdentity{1, node_->index};
    state.size = node_->content.size();
    state.changed = node_->modified;
    return true;
  }

  bool allocatedSize(std::uint64_t& bytes) override {
    bytes = node_->allocated ? *node_->allocated : node_->content.size();
    return true;
  }

  bool freeSpace(std::uint64_t& bytes) override {
    bytes = owner_.freeSpace_;
    return true;
  }

  bool flush() override {
    if (owner_.strike(FakeFileSystem::Operation::Flush)) return fail();
    // Settles the content only. The name belongs to the folder and needs FlushFolderOf, so a newly
    // made file that was flushed here can still be gone after a power cut.
    node_->durable = node_->content;
    node_->pending.clear();
    owner_.afterWriteOrFlush();
    return true;
  }

 private:
  bool fail() {
    lastError_ = fakeError(29, "injected fault");
    return false;
  }

  FakeFileSystem& owner_;
  const std::shared_ptr<Node> node_;  // the file, whatever name it has now
  const bool exclusive_;
};

namespace {

// The entries of one listing, read whole when it was made, as the real listings are.
class FakeEnumeration final : public DirectoryEnumeration {
 public:
  struct Entry {
    PathString name;
    std::optional<bool> isFile;
    bool onlineOnly = false;
  };
  // The entries must not be empty: the listing stands on the first one from the start, and name()
  // reads it before any FindNext. The list method returns null rather than make an empty one.
  FakeEnumeration(int& open, int& most, std::vector<Entry> entries)
      : open_(open), entries_(std::move(entries)) {
    // Counts this listing as open and raises `most` to the highest number open at one time. Both
    // counters belong to the file system; the destructor lowers the first through a reference, so
    // the listing must not outlive it.
    most = std::max(most, ++open_);
  }
  ~FakeEnumeration() override { --open_; }
  const PathString& name() const override { return entries_[index_].name; }
  bool FindNext() override {
    // On the last entry the index stays put, so name() and the others remain valid after a false.
    if (index_ + 1 >= entries_.size()) return false;
    ++index_;
    return true;
  }
  std::optional<bool> isFile() const override { return entries_[index_].isFile; }
  bool onlineOnly() const override { return entries_[index_].onlineOnly; }

 private:
  int& open_;
  std::vector<Entry> entries_;
  std::size_t index_ = 0;
};

}  // namespace

// Making the root draws on nextIndex_ while the members are still being initialised, so nextIndex_
// has to be declared ahead of root_.
FakeFileSystem::FakeFileSystem() : root_(newNode(Kind::Folder)) {}
FakeFileSystem::~FakeFileSystem() = default;

std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::newNode(Kind kind) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->index = nextIndex_++;
  return node;
}

// Finds the folder a path's last name stands in, following links on the way, but does not look
// that last name up. This lets OpenHeld and rename use it for names that do not exist yet. The
// root has no place of its own, so a path without parts is not found.
std::optional<FakeFileSystem::Place> FakeFileSystem::placeOf(const PathString& path,
                                                             SystemError& error, int links) const {
  std::vector<PathString> parts = partsOf(path);
  if (parts.empty()) {
    error = notFound();
    return std::nullopt;
  }
  std::shared_ptr<Node> folder = root_;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // `links` carries the depth of links already being followed, so a loop that runs through a
    // folder on the way is cut off like any other. It goes by value: what one part uses up is not
    // counted against the next.
    folder = entry(Place{folder, parts[i]}, LinkPolicy::Follow, error, links);
    if (!folder) return std::nullopt;
    if (folder->kind != Kind::Folder) {
      error = fakeError(20, "not a folder");
      return std::nullopt;
    }
  }
  return Place{folder, std::move(parts.back())};
}

std::optional<FakeFileSystem::Place> FakeFileSystem::placeOf(const FileLocation& file,
                                                             SystemError& error) const {
  // Without a held folder the whole path is walked. With one, only the last name is looked up, in
  // that very node, so the folder may have been renamed or replaced at its path meanwhile.
  if (!file.folder) return placeOf(file.path, error);
  // The cast gives null for a handle that another kind of file system made, which has no node in
  // this tree.
  const auto* held = dynamic_cast<const FakeFolder*>(file.folder.get());
  if (held == nullptr) {
    error = fakeError(22, "a folder of another file system");
    return std::nullopt;
  }
  return Place{held->node, file.name()};
}

// With Refuse a link comes back as a node of its own, not as an error; callers that want no link
// must check the kind, as open and OpenSubFolder do.
std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::entry(const Place& place, LinkPolicy links,
                                                            SystemError& error,
                                                            int followed) const {
  const auto it = place.folder->children.find(place.name);
  if (it == place.folder->children.end()) {
    error = notFound();
    return nullptr;
  }
  const std::shared_ptr<Node>& node = it->second;
  if (node->kind != Kind::Link || links == LinkPolicy::Refuse) return node;
  // Each link followed adds one to the depth, so a link that names itself ends here at 40 instead
  // of calling without end.
  if (followed >= kMostLinks) {
    error = fakeError(40, "too many levels of symbolic links");
    return nullptr;
  }
  return find(node->target, LinkPolicy::Follow, error, followed + 1);
}

std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::find(const PathString& path, LinkPolicy links,
                                                           SystemError& error, int followed) const {
  // Must come before placeOf, which refuses a path without parts. "/" and "." name the root, while
  // an empty path names nothing.
  if (partsOf(path).empty()) {
    if (path.empty()) error = notFound();
    return path.empty() ? nullptr : root_;
  }
  const std::optional<Place> place = placeOf(path, error, followed);
  return place ? entry(*place, links, error, followed) : nullptr;
}

// For the calls that set up or inspect the tree: a missing path throws instead of giving an error
// back. Links are followed, so locking a link's path locks the file it leads to.
std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::existing(const PathString& path) const {
  SystemError error;
  std::shared_ptr<Node> node = find(path, LinkPolicy::Follow, error);
  if (!node) throw std::out_of_range("nothing in the fake file system under that path");
  return node;
}

// A folder with a handle answers with the node it holds, without any look at its path; one without
// a handle is looked up anew at every call.
std::shared_ptr<FakeFileSystem::Node> FakeFileSystem::heldFolder(const Folder& folder,
                                                                 SystemError& error) const {
  if (!folder.handle()) {
    std::shared_ptr<Node> node = find(folder.Path(), LinkPolicy::Follow, error);
    if (node && node->kind != Kind::Folder) {
      error = fakeError(20, "not a folder");
      return nullptr;
    }
    return node;
  }
  const auto* held = dynamic_cast<const FakeFolder*>(folder.handle().get());
  if (held == nullptr) {
    error = fakeError(22, "a folder of another file system");
    return nullptr;
  }
  return held->node;
}

void FakeFileSystem::addFolder(const PathString& path) {
  std::shared_ptr<Node> folder = root_;
  for (const PathString& part : partsOf(path)) {
    const auto it = folder->children.find(part);
    // Only a real folder is walked into. A file or a link under this name is replaced by a new,
    // empty folder.
    if (it != folder->children.end() && it->second->kind == Kind::Folder) {
      folder = it->second;
      continue;
    }
    std::shared_ptr<Node> made = newNode(Kind::Folder);
    setDurably(*folder, part, made);
    folder = std::move(made);
  }
}

void FakeFileSystem::addFile(const PathString& path, std::vector<std::uint8_t> content) {
  const PathString parent = path.substr(0, lastPartStart(path));
  addFolder(parent);
  const std::shared_ptr<Node> folder = existing(parent);
  const auto it = folder->children.find(lastPart(path));
  std::shared_ptr<Node> file;
  // A file already there keeps its node, and with it its identity, its lock and the handles open
  // on it; only content and times move on. Anything else under the name gives way to a new node.
  if (it != folder->children.end() && it->second->kind == Kind::File) {
    file = it->second;
    ++file->modified.whole;
  } else {
    file = newNode(Kind::File);
    setDurably(*folder, lastPart(path), file);
  }
  // The new content counts as flushed at once. The pending changes must go too, or a power cut
  // would replay old writes over it.
  file->content = std::move(content);
  file->durable = file->content;
  file->durableModified = file->modified;
  file->pending.clear();
}

// The target is stored as given and not checked, so a link may lead nowhere or back to itself.
// Whatever had the name before is replaced.
void FakeFileSystem::addLink(const PathString& path, const PathString& target) {
  const PathString parent = path.substr(0, lastPartStart(path));
  addFolder(parent);
  std::shared_ptr<Node> link = newNode(Kind::Link);
  link->target = target;
  setDurably(*existing(parent), lastPart(path), std::move(link));
}

// Moves the entry itself, so a link is renamed and not what it names. An entry already under the
// new name is replaced.
void FakeFileSystem::rename(const PathString& from, const PathString& to) {
  SystemError error;
  const std::optional<Place> source = placeOf(from, error);
  const std::optional<Place> destination = placeOf(to, error);
  if (!source || !destination || !source->folder->children.count(source->name)) {
    throw std::out_of_range("nothing to rename, or nowhere to rename it to");
  }
  // A copy of the pointer, since the next step erases the entry that holds it.
  std::shared_ptr<Node> node = source->folder->children.at(source->name);
  // The old name goes before the new one is set: when both are the same, the other order would
  // erase the entry just made.
  setDurably(*source->folder, source->name, nullptr);
  setDurably(*destination->folder, destination->name, std::move(node));
}

// Takes the name only: a link goes and its target stays, a folder goes with everything in it, and
// files already open go on working on their nodes.
void FakeFileSystem::remove(const PathString& path) {
  SystemError error;
  const std::optional<Place> place = placeOf(path, error);
  if (!place || place->folder->children.count(place->name) == 0) {
    throw std::out_of_range("nothing to remove");
  }
  setDurably(*place->folder, place->name, nullptr);
}

// The reference is into the node itself: later writes show through it, and it lasts only as long
// as the tree or an open file keeps the node.
const std::vector<std::uint8_t>& FakeFileSystem::content(const PathString& path) const {
  const std::shared_ptr<Node> node = existing(path);
  if (node->kind != Kind::File) throw std::out_of_range("not a file");
  return node->content;
}

// Stops listings and SubFolderNames; files inside can still be reached by their names.
void FakeFileSystem::makeUnreadable(const PathString& folder) {
  existing(folder)->unreadable = true;
}
// Checked when a file is opened, so a File already open is not affected.
void FakeFileSystem::lock(const PathString& file) { existing(file)->locked = true; }
void FakeFileSystem::setOnlineOnly(const PathString& file, bool onlineOnly) {
  existing(file)->onlineOnly = onlineOnly;
}
void FakeFileSystem::unlock(const PathString& file) { existing(file)->locked = false; }

FileTime FakeFileSystem::modificationTime(const PathString& path) const {
  return existing(path)->modified;
}

void FakeFileSystem::setModificationTime(const PathString& path, FileTime time) {
  existing(path)->modified = time;
  // Set along with the current time, so that a power cut does not take it back.
  existing(path)->durableModified = time;
}

void FakeFileSystem::setAllocated(const PathString& path, std::uint64_t allocated) {
  existing(path)->allocated = allocated;
}

int FakeFileSystem::calls(Operation operation) const {
  std::lock_guard<std::mutex> lock(countsMutex_);
  const auto it = callCounts_.find(operation);
  return it == callCounts_.end() ? 0 : it->second;
}

// Counts the call, whether or not a fault is due, and gives the fault set for it. Calls are
// numbered from 1 for each operation: atCall 3 strikes the third and not the fourth. The pointer
// leads into faults_, which must not change while it is in use.
const FakeFileSystem::Fault* FakeFileSystem::strike(Operation operation) {
  // The number is taken under the lock, so two threads never get the same one for an operation;
  // the lock is released before the faults are searched.
  const int call = [&] {
    std::lock_guard<std::mutex> lock(countsMutex_);
    return ++callCounts_[operation];
  }();
  for (const Fault& fault : faults_) {
    if (fault.operation == operation && fault.atCall == call) return &fault;
  }
  return nullptr;
}

// The calls that have no twin by location.

bool FakeFileSystem::FolderExists(const PathString& path) {
  SystemError error;
  const std::shared_ptr<Node> node = find(path, LinkPolicy::Follow, error);
  return node && node->kind == Kind::Folder;
}

// A link is judged by what it leads to, so one that leads nowhere, or round in a loop, is Nothing.
PathKind FakeFileSystem::KindOf(const PathString& path) {
  SystemError error;
  const std::shared_ptr<Node> node = find(path, LinkPolicy::Follow, error);
  if (!node) return PathKind::Nothing;
  return node->kind == Kind::Folder ? PathKind::Folder : PathKind::Other;
}

bool FakeFileSystem::NamesLink(const PathString& path) {
  SystemError error;
  // Refuse holds for the last part alone; links among the folders before it are still followed.
  const std::shared_ptr<Node> node = find(path, LinkPolicy::Refuse, error);
  return node && node->kind == Kind::Link;
}

// Takes the root as the current folder: "a" gets a separator in front. A path that begins with a
// separator, or has a colon second, comes back as it is, and neither kind has "." or ".." worked
// out.
PathString FakeFileSystem::FullPath(const PathString& path) {
  if (!path.empty() && (isPathSeparator(path.front()) || (path.size() > 1 && path[1] == ':'))) {
    return path;
  }
  return PathString(1, kPathSeparator) + path;
}

// Moves parts from `rest` to `done`, putting each link's target in its place. Parts that do not
// exist are kept as they are written, so the result need not name anything.
PathString FakeFileSystem::ResolvedPath(const PathString& path) {
  std::vector<PathString> rest = partsOf(path);
  std::vector<PathString> done;
  // The folder `done` names, while it names one.
  std::shared_ptr<Node> folder = root_;
  // Nodes do not know their parents, so after a step up the folder is found again from the root.
  // In "/a/none/../b" the missing name leaves no folder, and this brings back the one for a.
  const auto reach = [&] {
    folder = root_;
    for (const PathString& part : done) {
      if (!folder) return;
      const auto it = folder->children.find(part);
      folder = it != folder->children.end() && it->second->kind == Kind::Folder ? it->second
                                                                                : nullptr;
    }
  };
  int followed = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == BOMCUT_PATH("..")) {
      // At the root there is nothing to take off, so a ".." there stays at the root.
      if (!done.empty()) done.pop_back();
      reach();
      continue;
    }
    std::shared_ptr<Node> node;
    if (folder) {
      const auto it = folder->children.find(rest[i]);
      if (it != folder->children.end()) node = it->second;
    }
    // Links are counted over the whole path here. After 40 a link is kept as a plain name, which
    // ends a loop.
    if (node && node->kind == Kind::Link && followed < kMostLinks) {
      ++followed;
      // The link's target in its place, from the root when it is full, else from its folder.
      std::vector<PathString> next = partsOf(node->target);
      // What is left to do becomes the target's parts and then the parts after the link. For
      // "/a/l/x" with l leading to "b", `done` holds a and `rest` becomes b and x, which gives
      // "/a/b/x".
      next.insert(next.end(), rest.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest.end());
      rest = std::move(next);
      // The loop's increment wraps this round to 0, so the new list is read from its first part.
      i = static_cast<std::size_t>(-1);
      if (!node->target.empty() && isPathSeparator(node->target.front())) {
        done.clear();
        folder = root_;
      }
      continue;
    }
    done.push_back(rest[i]);
    // Past a file or a missing name there is no folder to look in, and the parts after it are
    // taken over unchecked until a ".." leads back.
    folder = node && node->kind == Kind::Folder ? node : nullptr;
  }
  PathString text;
  for (const PathString& part : done) text += kPathSeparator + part;
  return text.empty() ? PathString(1, kPathSeparator) : text;
}

std::optional<Folder> FakeFileSystem::GetFolder(const PathString& path) {
  if (!FolderExists(path)) return std::nullopt;
  return Folder(path);
}

std::unique_ptr<DirectoryEnumeration> FakeFileSystem::findByPattern(const PathString& pattern,
                                                                    SystemError& error) {
  error = SystemError{};
  // A pattern without a folder part is refused, not taken from the root. Whatever the lookup
  // reported is replaced below by one error for every folder that cannot be listed.
  const std::size_t maskStart = lastPartStart(pattern);
  const std::shared_ptr<Node> folder =
      maskStart == 0 ? nullptr : find(pattern.substr(0, maskStart), LinkPolicy::Follow, error);
  if (!folder || folder->kind != Kind::Folder) {
    error = fakeError(3, "path not found");
    return nullptr;
  }
  return list(*folder, pattern.substr(maskStart), error);
}

// The calls through a folder held open.

std::optional<Folder> FakeFileSystem::OpenFolder(const PathString& path, SystemError& error) {
  error = SystemError{};
  std::shared_ptr<Node> node = find(path, LinkPolicy::Follow, error);
  if (!node) return std::nullopt;
  if (node->kind != Kind::Folder) {
    error = fakeError(20, "not a folder");
    return std::nullopt;
  }
  return Folder(path, std::make_shared<FakeFolder>(std::move(node)));
}

std::optional<Folder> FakeFileSystem::OpenSubFolder(const Folder& parent, const PathString& name,
                                                    SystemError& error) {
  error = SystemError{};
  const std::shared_ptr<Node> folder = heldFolder(parent, error);
  if (!folder) return std::nullopt;
  // Looked up in the parent's node and not by path, and without following a link: a link comes
  // back as itself and is turned away by the kind check.
  std::shared_ptr<Node> node = entry(Place{folder, name}, LinkPolicy::Refuse, error);
  if (!node) return std::nullopt;
  // A link, or what is no folder any more: something was put in its place since the listing.
  if (node->kind != Kind::Folder) {
    error = isLink();
    return std::nullopt;
  }
  return Folder(parent, name, std::make_shared<FakeFolder>(std::move(node)));
}

std::unique_ptr<DirectoryEnumeration> FakeFileSystem::FindFirstIn(const Folder& folder,
                                                                  const PathString& mask,
                                                                  SystemError& error) {
  // A folder known by its path alone is listed as a pattern, as a listing by path always was.
  if (!folder.handle()) return findByPattern(BuildPath(folder.Path(), mask), error);
  error = SystemError{};
  const std::shared_ptr<Node> node = heldFolder(folder, error);
  if (!node) return nullptr;
  return list(*node, mask, error);
}

// Copies the matching names and kinds, so changes to the folder afterwards do not show in a
// listing already made.
std::unique_ptr<DirectoryEnumeration> FakeFileSystem::list(const Node& folder,
                                                           const PathString& mask,
                                                           SystemError& error) {
  if (folder.unreadable) {
    error = fakeError(13, "permission denied");
    return nullptr;
  }
  // What the listing says of an entry's kind: only when it tells kinds at all, never of a link.
  const auto told = [&](Kind kind) -> std::optional<bool> {
    if (!listingTellsKinds_ || kind == Kind::Link) return std::nullopt;
    return kind == Kind::File;
  };
  std::vector<FakeEnumeration::Entry> entries;
  for (const PathString& name : {PathString(BOMCUT_PATH(".")), PathString(BOMCUT_PATH(".."))}) {
    if (wildcardMatch(mask, name)) entries.push_back({name, told(Kind::Folder)});
  }
  for (const auto& [name, node] : folder.children) {
    if (!wildcardMatch(mask, name)) continue;
    // A link is followed by FileExists: the listing cannot tell what it names.
    entries.push_back({name, told(node->kind), node->onlineOnly});
  }
  // Null with the error left clear means that nothing matched; callers tell it from a refusal by
  // the error.
  if (entries.empty()) return nullptr;
  return std::make_unique<FakeEnumeration>(openEnumerations_, maxOpenEnumerations_,
                                           std::move(entries));
}

std::optional<std::vector<PathString>> FakeFileSystem::SubFolderNames(const Folder& folder,
                                                                      SystemError& error) {
  error = SystemError{};
  const std::shared_ptr<Node> node = heldFolder(folder, error);
  if (!node) return std::nullopt;
  if (node->unreadable) {
    error = fakeError(13, "permission denied");
    return std::nullopt;
  }
  std::vector<PathString> names;
  for (const auto& [name, child] : node->children) {
    // A link to a folder is left out, so going down by these names does not pass through links.
    if (child->kind == Kind::Folder) names.push_back(name);
  }
  return names;
}

std::optional<FileIdentity> FakeFileSystem::FolderIdentity(const Folder& folder,
                                                           SystemError& error) {
  const std::shared_ptr<Node> node = heldFolder(folder, error);
  if (!node) return std::nullopt;
  return FileIdentity{1, node->index};
}

bool FakeFileSystem::FileExistsAt(const FileLocation& file) {
  SystemError error;
  const std::optional<Place> place = placeOf(file, error);
  const std::shared_ptr<Node> node = place ? entry(*place, LinkPolicy::Follow, error) : nullptr;
  return node && node->kind == Kind::File;
}

// With Refuse a link gives its own identity, with Follow that of the file or folder it leads to.
std::optional<FileIdentity> FakeFileSystem::IdentityOfAt(const FileLocation& file, LinkPolicy links,
                                                         SystemError& error) {
  const std::optional<Place> place = placeOf(file, error);
  const std::shared_ptr<Node> node = place ? entry(*place, links, error) : nullptr;
  if (!node) return std::nullopt;
  return FileIdentity{1, node->index};
}

std::unique_ptr<File> FakeFileSystem::OpenForReadingAt(const FileLocation& file, LinkPolicy links,
                                                       SystemError& error) {
  return open(file, links, Operation::OpenForReading, error);
}

std::unique_ptr<File> FakeFileSystem::OpenExclusiveAt(const FileLocation& file, LinkPolicy links,
                                                      SystemError& error) {
  return open(file, links, Operation::OpenExclusive, error);
}

// The fake's open tells the kind from the file it found, so a folder is refused by every open.
std::unique_ptr<File> FakeFileSystem::OpenFileForProbeAt(const FileLocation& file, LinkPolicy links,
                                                         SystemError& error) {
  // Counted as OpenForReading, so a fault set for the second such call strikes a probe if that is
  // the second.
  return open(file, links, Operation::OpenForReading, error);
}

// The checks run in a fixed order: a location marked online-only is refused before anything is
// counted, injected faults and the file limit come before the lookup, and only then do the kind
// and the locks of the file matter.
std::unique_ptr<File> FakeFileSystem::open(const FileLocation& file, LinkPolicy links,
                                           Operation operation, SystemError& error) {
  if (file.onlineOnly) {
    error = onlineOnlyError();
    return nullptr;
  }
  // Runs before the file is looked up, so what the hook changes, such as another file put under
  // the name or a lock, is what this open meets.
  if (operation == Operation::OpenExclusive && beforeExclusiveOpen_) beforeExclusiveOpen_();
  if (strike(operation)) {
    error = fakeError(29, "injected fault");
    return nullptr;
  }
  if (fileLimitExhausted_) {
    error = fakeError(24, "too many open files");
    error.tooManyOpenFiles = true;
    return nullptr;
  }
  const std::optional<Place> place = placeOf(file, error);
  std::shared_ptr<Node> node = place ? entry(*place, links, error) : nullptr;
  if (!node) return nullptr;
  // Reached only with Refuse, since a followed link has already become its target or an error.
  if (node->kind == Kind::Link) {
    error = isLink();
    return nullptr;
  }
  if (node->kind == Kind::Folder) {
    error = fakeError(21, "is a folder");
    return nullptr;
  }
  // An exclusive holder keeps out readers and other exclusive opens alike. Files open for reading
  // are not counted here and keep nobody out.
  if (node->locked || node->exclusiveHolders > 0) {
    error = fakeError(32, "sharing violation");
    error.busy = true;
    return nullptr;
  }
  if (node->onlineOnly) ++onlineOnlyOpens_;
  return std::make_unique<FakeFile>(*this, std::move(node), operation == Operation::OpenExclusive);
}

std::optional<PathString> FakeFileSystem::StateFolder() { return stateFolder_; }

// Opens exclusively, making the file first when `create` is set and nothing is there. A link at
// the path is not followed but refused, as anything but a file is.
std::unique_ptr<File> FakeFileSystem::OpenHeld(const PathString& path, bool create,
                                               SystemError& error) {
  std::shared_ptr<Node> node = find(path, LinkPolicy::Refuse, error);
  if (!node && create) {
    // The folders on the way are taken as there long since; the record itself is made under a
    // name of its own and then renamed into place, as the platforms' backends make it, and
    // neither name is on the storage before its folder is flushed.
    addFolder(path.substr(0, lastPartStart(path)));
    const std::optional<Place> place = placeOf(path, error);
    if (!place) return nullptr;
    node = newNode(Kind::File);
    const PathString made = place->name + BOMCUT_PATH(".new");
    // Two separate changes, so a power cut before the folder's flush can leave neither name, only
    // the ".new" one, or only the final one. Giving up the first name and taking the second is a
    // single change, so both are never left together.
    changeNames(*place->folder, {{made, node}});
    changeNames(*place->folder, {{made, nullptr}, {place->name, node}});
  }
  if (!node) return nullptr;
  if (node->kind != Kind::File) {
    error = fakeError(21, "is a folder");
    return nullptr;
  }
  if (node->locked || node->exclusiveHolders > 0) {
    error = fakeError(11, "held by another process");
    error.busy = true;
    return nullptr;
  }
  return std::make_unique<FakeFile>(*this, std::move(node), true);
}

// A name that is already gone counts as removed. The removal is pending until FlushFolderOf, so a
// power cut before that can bring the file back.
bool FakeFileSystem::RemoveHeld(std::unique_ptr<File> held, const PathString& path,
                                SystemError& error) {
  const std::optional<Place> place = placeOf(path, error);
  if (place && place->folder->children.count(place->name) != 0) {
    changeNames(*place->folder, {{place->name, nullptr}});
  }
  // Let go only after the name is taken, so nobody can open the file by that name between the two
  // steps.
  held.reset();
  return true;
}

// Flushes the folder that holds the path's last name, not what the path names. Only that folder's
// names are settled: the content of its files and the names in folders below need flushes of their
// own.
bool FakeFileSystem::FlushFolderOf(const PathString& path, SystemError& error) {
  const std::optional<Place> place = placeOf(path, error);
  if (!place) return false;
  if (strike(Operation::FlushFolder)) {
    error = fakeError(29, "injected fault");
    return false;
  }
  place->folder->durableChildren = place->folder->children;
  place->folder->pendingNames.clear();
  afterNameStep();
  return true;
}

// Changes the current and the flushed names together, so that what is set up this way is there
// after a power cut without a flush. A null node takes the name away.
void FakeFileSystem::setDurably(Node& folder, const PathString& name, std::shared_ptr<Node> node) {
  if (node) {
    folder.children[name] = node;
    folder.durableChildren[name] = std::move(node);
  } else {
    folder.children.erase(name);
    folder.durableChildren.erase(name);
  }
}

void FakeFileSystem::changeNames(Node& folder, Node::NameChange change) {
  // Applied before the change is moved into the list, and the hook runs after both, so a power cut
  // made from the hook finds this change among the pending ones.
  folder.apply(change);
  folder.pendingNames.push_back(std::move(change));
  afterNameStep();
}

void FakeFileSystem::afterNameStep() {
  if (afterNameStep_) afterNameStep_();
}

void FakeFileSystem::afterWriteOrFlush() {
  if (afterWriteOrFlush_) afterWriteOrFlush_();
}

// Without a generator just what was flushed is left; with one, each unflushed change may survive
// by chance. The draws follow the order of the walk, so the same seed on the same tree gives the
// same outcome, unless the number or order of draws is altered.
void FakeFileSystem::powerCut(std::mt19937_64* random) {
  std::vector<std::shared_ptr<Node>> folders = {root_};
  while (!folders.empty()) {
    const std::shared_ptr<Node> folder = folders.back();
    folders.pop_back();
    // Back to the flushed names first, since the changes kept are applied on top of them.
    folder->children = folder->durableChildren;
    if (random != nullptr && !folder->pendingNames.empty()) {
      // Name changes survive as a run from the first, never one without those before it. With two
      // pending the remainder by 3 gives 0, 1 or 2 of them.
      const std::size_t kept = (*random)() % (folder->pendingNames.size() + 1);
      for (std::size_t i = 0; i < kept; ++i) folder->apply(folder->pendingNames[i]);
    }
    // What is left is now what the storage holds, so a second power cut starts from here.
    folder->durableChildren = folder->children;
    folder->pendingNames.clear();
    // Goes on through the surviving names only; a file or folder whose name was lost is not
    // visited.
    for (const auto& [name, node] : folder->children) {
      if (node->kind == Kind::Folder) folders.push_back(node);
      if (node->kind != Kind::File) continue;
      node->content = node->durable;
      if (random == nullptr || (*random)() % 2 == 0) node->modified = node->durableModified;
      node->durableModified = node->modified;
      for (const Node::Change& change : node->pending) {
        // Unlike names, each sector or cut is kept or lost on its own, so a later write may
        // survive an earlier one.
        if (random == nullptr || (*random)() % 2 == 0) continue;
        if (change.cut) {
          node->content.resize(change.at);
          continue;
        }
        // A sector kept beyond the end leaves zeros where others were lost: with nothing flushed
        // and only bytes 512 to 1024 kept, the file is 1024 bytes long and its first half is
        // zeros.
        if (node->content.size() < change.at + change.bytes.size()) {
          node->content.resize(change.at + change.bytes.size());
        }
        std::copy(change.bytes.begin(), change.bytes.end(),
                  node->content.begin() + static_cast<std::ptrdiff_t>(change.at));
      }
      node->durable = node->content;
      node->pending.clear();
    }
  }
}

}  // namespace platform
