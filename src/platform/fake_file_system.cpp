#include "platform/fake_file_system.h"

#include <algorithm>
#include "platform/name_match.h"

namespace platform {
namespace {

PathString parentOf(const PathString& path) {
  const std::size_t separator = path.find_last_of(kPathSeparator);
  if (separator == PathString::npos || separator == 0) return {};
  return path.substr(0, separator);
}

SystemError fakeError(std::int64_t code, const char* message) {
  SystemError error;
  error.code = code;
  error.message = message;
  return error;
}

}  // namespace

class FakeFile final : public File {
 public:
  FakeFile(FakeFileSystem& owner, PathString path, bool exclusive)
      : owner_(owner), path_(std::move(path)), exclusive_(exclusive) {
    ++owner_.openFiles_;
    if (exclusive_) owner_.heldExclusively_.insert(path_);
  }
  ~FakeFile() override {
    --owner_.openFiles_;
    if (exclusive_) owner_.heldExclusively_.erase(path_);
  }

  bool getSize(std::uint32_t& low, std::uint32_t& high) override {
    if (owner_.strike(FakeFileSystem::Operation::GetSize)) return fail();
    const std::uint64_t size = bytes().size();
    low = static_cast<std::uint32_t>(size);
    high = static_cast<std::uint32_t>(size >> 32);
    return true;
  }

  bool seek(std::int32_t low, std::int32_t high) override {
    if (owner_.strike(FakeFileSystem::Operation::Seek) || high < 0) return fail();
    position_ = (static_cast<std::uint64_t>(high) << 32) | static_cast<std::uint32_t>(low);
    return true;
  }

  bool read(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& transferred) override {
    transferred = 0;
    const auto* fault = owner_.strike(FakeFileSystem::Operation::Read);
    if (fault && fault->kind == FakeFileSystem::FaultKind::Fail) return fail();
    if (fault) count = std::min(count, fault->bytes);
    const auto& data = bytes();
    if (position_ < data.size()) {
      transferred =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(count, data.size() - position_));
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(position_), transferred, buffer);
    }
    position_ += transferred;
    return true;
  }

  bool write(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& transferred) override {
    transferred = 0;
    const auto* fault = owner_.strike(FakeFileSystem::Operation::Write);
    if (fault && fault->kind == FakeFileSystem::FaultKind::Fail) return fail();
    if (fault) count = std::min(count, fault->bytes);
    auto& data = bytes();
    if (data.size() < position_ + count) data.resize(position_ + count);
    std::copy_n(buffer, count, data.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += count;
    // As a real file system does: a write moves the modification time.
    ++owner_.nodes_.at(path_).modified.whole;
    transferred = count;
    return true;
  }

  bool truncateHere() override {
    if (owner_.strike(FakeFileSystem::Operation::Truncate)) return fail();
    bytes().resize(position_);
    return true;
  }

  bool identity(FileIdentity& identity) override {
    identity.volume = 1;
    identity.index = owner_.nodes_.at(path_).index;
    return true;
  }

  bool getModificationTime(FileTime& time) override {
    if (owner_.strike(FakeFileSystem::Operation::GetTime)) return fail();
    time = owner_.nodes_.at(path_).modified;
    return true;
  }

  bool setModificationTime(const FileTime& time) override {
    if (owner_.strike(FakeFileSystem::Operation::SetTime)) return fail();
    owner_.nodes_.at(path_).modified = time;
    return true;
  }

  bool state(FileState& state) override {
    const auto& node = owner_.nodes_.at(path_);
    state.identity = FileIdentity{1, node.index};
    state.size = node.content.size();
    state.changed = node.modified;
    return true;
  }

  bool allocatedSize(std::uint64_t& bytes) override {
    const auto& node = owner_.nodes_.at(path_);
    bytes = node.allocated ? *node.allocated : node.content.size();
    return true;
  }

  bool freeSpace(std::uint64_t& bytes) override {
    bytes = owner_.freeSpace_;
    return true;
  }

 private:
  bool fail() {
    lastError_ = fakeError(29, "injected fault");
    return false;
  }
  std::vector<std::uint8_t>& bytes() { return owner_.nodes_.at(path_).content; }

  FakeFileSystem& owner_;
  PathString path_;
  bool exclusive_;
  std::uint64_t position_ = 0;
};

class FakeEnumeration final : public DirectoryEnumeration {
 public:
  FakeEnumeration(FakeFileSystem& owner, std::vector<PathString> names)
      : owner_(owner), names_(std::move(names)) {
    ++owner_.openEnumerations_;
    owner_.maxOpenEnumerations_ = std::max(owner_.maxOpenEnumerations_, owner_.openEnumerations_);
  }
  ~FakeEnumeration() override { --owner_.openEnumerations_; }
  const PathString& name() const override { return names_[index_]; }
  bool FindNext() override {
    if (index_ + 1 >= names_.size()) return false;
    ++index_;
    return true;
  }

 private:
  FakeFileSystem& owner_;
  std::vector<PathString> names_;
  std::size_t index_ = 0;
};

void FakeFileSystem::addFolder(const PathString& path) {
  if (path.empty()) return;
  addFolder(parentOf(path));
  nodes_[path].folder = true;
}

void FakeFileSystem::addFile(const PathString& path, std::vector<std::uint8_t> content) {
  addFolder(parentOf(path));
  const auto existing = nodes_.find(path);
  const std::uint64_t index = existing != nodes_.end() ? existing->second.index : nextIndex_++;
  nodes_[path] = Node{false, std::move(content), index, {}, std::nullopt};
}

const std::vector<std::uint8_t>& FakeFileSystem::content(const PathString& path) const {
  return nodes_.at(path).content;
}

int FakeFileSystem::calls(Operation operation) const {
  const auto it = callCounts_.find(operation);
  return it == callCounts_.end() ? 0 : it->second;
}

const FakeFileSystem::Fault* FakeFileSystem::strike(Operation operation) {
  const int call = ++callCounts_[operation];
  for (const Fault& fault : faults_) {
    if (fault.operation == operation && fault.atCall == call) return &fault;
  }
  return nullptr;
}

bool FakeFileSystem::FileExists(const PathString& path) {
  const auto it = nodes_.find(path);
  return it != nodes_.end() && !it->second.folder;
}

bool FakeFileSystem::FolderExists(const PathString& path) {
  const auto it = nodes_.find(path);
  return it != nodes_.end() && it->second.folder;
}

std::optional<Folder> FakeFileSystem::GetFolder(const PathString& path) {
  if (!FolderExists(path)) return std::nullopt;
  return Folder(path);
}

std::vector<PathString> FakeFileSystem::childNames(const PathString& folder) const {
  std::vector<PathString> names;
  const PathString prefix = folder + kPathSeparator;
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    const PathString rest = it->first.substr(prefix.size());
    if (rest.find(kPathSeparator) == PathString::npos) names.push_back(rest);
  }
  return names;
}

std::optional<std::vector<Folder>> FakeFileSystem::SubFolders(const Folder& folder,
                                                              SystemError& error) {
  error = SystemError{};
  if (unreadable_.count(folder.Path())) {
    error = fakeError(13, "permission denied");
    return std::nullopt;
  }
  std::vector<Folder> folders;
  for (const PathString& name : childNames(folder.Path())) {
    const PathString path = BuildPath(folder.Path(), name);
    if (nodes_.at(path).folder) folders.emplace_back(path);
  }
  return folders;
}

std::unique_ptr<DirectoryEnumeration> FakeFileSystem::FindFirst(const PathString& pattern,
                                                                SystemError& error) {
  error = SystemError{};
  const PathString folder = parentOf(pattern);
  const PathString mask = pattern.substr(folder.size() + 1);
  if (!FolderExists(folder)) {
    error = fakeError(3, "path not found");
    return nullptr;
  }
  if (unreadable_.count(folder)) {
    error = fakeError(13, "permission denied");
    return nullptr;
  }
  std::vector<PathString> names;
  for (const PathString& name : {PathString(BOMCUT_PATH(".")), PathString(BOMCUT_PATH(".."))}) {
    if (wildcardMatch(mask, name)) names.push_back(name);
  }
  for (const PathString& name : childNames(folder)) {
    if (wildcardMatch(mask, name)) names.push_back(name);
  }
  if (names.empty()) return nullptr;
  return std::make_unique<FakeEnumeration>(*this, std::move(names));
}

std::unique_ptr<File> FakeFileSystem::open(const PathString& path, Operation operation,
                                           SystemError& error) {
  if (strike(operation)) {
    error = fakeError(29, "injected fault");
    return nullptr;
  }
  if (fileLimitExhausted_) {
    error = fakeError(24, "too many open files");
    error.tooManyOpenFiles = true;
    return nullptr;
  }
  if (!FileExists(path)) {
    error = fakeError(2, "no such file");
    return nullptr;
  }
  if (locked_.count(path) || heldExclusively_.count(path)) {
    error = fakeError(32, "sharing violation");
    error.busy = true;
    return nullptr;
  }
  return std::make_unique<FakeFile>(*this, path, operation == Operation::OpenExclusive);
}

std::optional<FileIdentity> FakeFileSystem::IdentityOf(const PathString& path, LinkPolicy,
                                                       SystemError& error) {
  const auto it = nodes_.find(path);
  if (it == nodes_.end()) {
    error = fakeError(2, "no such file");
    return std::nullopt;
  }
  return FileIdentity{1, it->second.index};
}

// The fake has no links, so both policies open the same files.
std::unique_ptr<File> FakeFileSystem::OpenForReading(const PathString& path, LinkPolicy,
                                                     SystemError& error) {
  return open(path, Operation::OpenForReading, error);
}

std::unique_ptr<File> FakeFileSystem::OpenExclusive(const PathString& path, LinkPolicy,
                                                    SystemError& error) {
  return open(path, Operation::OpenExclusive, error);
}

}  // namespace platform
