/*
 * Runs engine::repairInterrupted on a second thread and lets the window's thread ask how far it
 * has come. The engine works through a file system that forwards its calls, except that a file
 * opened exclusively comes back wrapped, so that its writes move a counter. Path, size and counter
 * live in one Shared block: the repair's side writes it and progress() reads it, with the mutex
 * guarding path and size. The end is announced by a posted message, after which takeReports()
 * joins the thread and hands the results over.
 */
#include "window/repair_at_start.h"

#include <algorithm>

namespace window {
namespace {

using platform::File;
using platform::FileLocation;
using platform::FileSystemObject;
using platform::Folder;
using platform::LinkPolicy;
using platform::PathKind;
using platform::PathString;
using platform::SystemError;

// The file that the repair rewrites, with how far into it the repair has written.
class CountingFile final : public File {
 public:
  // Takes over the opened file and shares the counters, which therefore stay valid for as long as
  // either side holds them.
  CountingFile(std::unique_ptr<File> inner, std::shared_ptr<RepairAtStart::Shared> shared)
      : inner_(std::move(inner)), shared_(std::move(shared)) {}

  bool size(std::uint64_t& bytes) override { return pass(inner_->size(bytes)); }
  bool readAt(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count,
              std::uint32_t& transferred) override {
    return pass(inner_->readAt(offset, buffer, count, transferred));
  }
  bool writeAt(std::uint64_t offset, const std::uint8_t* buffer, std::uint32_t count,
               std::uint32_t& transferred) override {
    const bool done = inner_->writeAt(offset, buffer, count, transferred);
    // The mark only rises: 1024 bytes written at offset 4096 set it to 5120, and a later write at
    // offset 0 leaves it there. It is moved whatever the write returned, so the part that a short
    // write did transfer counts too.
    if (offset + transferred > shared_->reached.load())
      shared_->reached.store(offset + transferred);
    return pass(done);
  }
  bool truncateAt(std::uint64_t offset) override { return pass(inner_->truncateAt(offset)); }
  // Appended bytes do not move the mark; progress follows writeAt alone.
  bool append(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t& transferred,
              std::uint64_t& at) override {
    return pass(inner_->append(buffer, count, transferred, at));
  }
  bool identity(platform::FileIdentity& identity) override {
    return pass(inner_->identity(identity));
  }
  bool getModificationTime(platform::FileTime& time) override {
    return pass(inner_->getModificationTime(time));
  }
  bool setModificationTime(const platform::FileTime& time) override {
    return pass(inner_->setModificationTime(time));
  }
  bool state(platform::FileState& state) override { return pass(inner_->state(state)); }
  bool allocatedSize(std::uint64_t& bytes) override { return pass(inner_->allocatedSize(bytes)); }
  bool freeSpace(std::uint64_t& bytes) override { return pass(inner_->freeSpace(bytes)); }
  bool flush() override { return pass(inner_->flush()); }

 private:
  // The inner call has already run as the argument, so the error read here is the one it left.
  // Without this copy a caller asking the wrapper for its last error would not see the inner
  // file's.
  bool pass(bool done) {
    lastError_ = inner_->lastError();
    return done;
  }
  std::unique_ptr<File> inner_;
  std::shared_ptr<RepairAtStart::Shared> shared_;
};

// The program's file system, but for the files opened to be rewritten, which are counted.
class CountingFileSystem final : public FileSystemObject {
 public:
  // Keeps a reference to the inner file system, which has to outlive this object and the thread
  // that uses it.
  CountingFileSystem(FileSystemObject& inner, std::shared_ptr<RepairAtStart::Shared> shared)
      : inner_(inner), shared_(std::move(shared)) {}

  bool FolderExists(const PathString& path) override { return inner_.FolderExists(path); }
  std::optional<Folder> GetFolder(const PathString& path) override {
    return inner_.GetFolder(path);
  }
  PathString BuildPath(const PathString& path, const PathString& name) override {
    return inner_.BuildPath(path, name);
  }
  std::optional<Folder> OpenFolder(const PathString& path, SystemError& error) override {
    return inner_.OpenFolder(path, error);
  }
  std::optional<Folder> OpenSubFolder(const Folder& parent, const PathString& name,
                                      SystemError& error) override {
    return inner_.OpenSubFolder(parent, name, error);
  }
  std::unique_ptr<platform::DirectoryEnumeration> FindFirstIn(const Folder& folder,
                                                              const PathString& mask,
                                                              SystemError& error) override {
    return inner_.FindFirstIn(folder, mask, error);
  }
  std::optional<std::vector<PathString>> SubFolderNames(const Folder& folder,
                                                        SystemError& error) override {
    return inner_.SubFolderNames(folder, error);
  }
  std::optional<platform::FileIdentity> FolderIdentity(const Folder& folder,
                                                       SystemError& error) override {
    return inner_.FolderIdentity(folder, error);
  }
  bool FileExistsAt(const FileLocation& file) override { return inner_.FileExistsAt(file); }
  std::optional<platform::FileIdentity> IdentityOfAt(const FileLocation& file, LinkPolicy links,
                                                     SystemError& error) override {
    return inner_.IdentityOfAt(file, links, error);
  }
  std::unique_ptr<File> OpenForReadingAt(const FileLocation& file, LinkPolicy links,
                                         SystemError& error) override {
    return inner_.OpenForReadingAt(file, links, error);
  }
  std::unique_ptr<File> OpenExclusiveAt(const FileLocation& file, LinkPolicy links,
                                        SystemError& error) override {
    std::unique_ptr<File> opened = inner_.OpenExclusiveAt(file, links, error);
    // A failed open leaves the counters as they were, so the window goes on showing the file
    // before it.
    if (opened == nullptr) return opened;
    std::uint64_t size = 0;
    {
      // Path, size and the reset of the mark change under one lock; otherwise progress() could set
      // the new file's size against the old file's mark. A size that cannot be read becomes 0,
      // which progress() shows as 0 percent.
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->path = file.path;
      shared_->size = opened->size(size) ? size : 0;
      shared_->reached.store(0);
    }
    return std::make_unique<CountingFile>(std::move(opened), shared_);
  }
  // Opened for a probe or for reading, a file is handed out unwrapped and does not replace the
  // path on show.
  std::unique_ptr<File> OpenFileForProbeAt(const FileLocation& file, LinkPolicy links,
                                           SystemError& error) override {
    return inner_.OpenFileForProbeAt(file, links, error);
  }
  std::optional<PathString> StateFolder() override { return inner_.StateFolder(); }
  std::unique_ptr<File> OpenHeld(const PathString& path, bool create, SystemError& error) override {
    return inner_.OpenHeld(path, create, error);
  }
  bool RemoveHeld(std::unique_ptr<File> held, const PathString& path, SystemError& error) override {
    return inner_.RemoveHeld(std::move(held), path, error);
  }
  bool FlushFolderOf(const PathString& path, SystemError& error) override {
    return inner_.FlushFolderOf(path, error);
  }
  PathKind KindOf(const PathString& path) override { return inner_.KindOf(path); }
  bool NamesLink(const PathString& path) override { return inner_.NamesLink(path); }
  PathString FullPath(const PathString& path) override { return inner_.FullPath(path); }
  PathString ResolvedPath(const PathString& path) override { return inner_.ResolvedPath(path); }

 private:
  FileSystemObject& inner_;
  std::shared_ptr<RepairAtStart::Shared> shared_;
};

}  // namespace

RepairAtStart::RepairAtStart(FileSystemObject& fileSystem, HWND window, UINT done)
    : shared_(std::make_shared<Shared>()) {
  // Must be in place before the thread starts, since the thread uses it at once through this.
  counting_ = std::make_unique<CountingFileSystem>(fileSystem, shared_);
  thread_ = std::thread([this, window, done] {
    // An exception leaving the thread's function would terminate the program; caught here, it
    // leaves the reports empty.
    try {
      reports_ = engine::repairInterrupted(*counting_);
    } catch (...) {
      // No memory: the records stay for the next start.
    }
    // Sent after a failure too, so that the window is not left waiting. Posting does not wait for
    // the receiver: a send could deadlock with a window thread blocked in wait().
    PostMessageW(window, done, 0, 0);
  });
}

// The thread uses members of this object, so it has to be joined before they are destroyed.
RepairAtStart::~RepairAtStart() { wait(); }

// May be called repeatedly: after the first join the thread is no longer joinable and the call
// returns at once.
void RepairAtStart::wait() {
  if (thread_.joinable()) thread_.join();
}

RepairAtStart::Progress RepairAtStart::progress() const {
  Progress progress;
  std::lock_guard<std::mutex> lock(shared_->mutex);
  progress.path = shared_->path;
  // A size of 0, before the first file or for an empty one, would divide by zero; the percentage
  // stays 0 instead.
  if (shared_->size > 0) {
    // Rounded down: 1000 of 4000 bytes give 25, 3999 give 99. Writes past the size taken at
    // opening, say 4100 of 4000, would give 102 and are held at 100.
    progress.percent = static_cast<int>(
        std::min<std::uint64_t>(100, shared_->reached.load() * 100 / shared_->size));
  }
  return progress;
}

std::vector<engine::RepairReport> RepairAtStart::takeReports() {
  // The join makes the thread's writes to the reports visible here before they are moved out; a
  // second call gets an empty list.
  wait();
  return std::move(reports_);
}

}  // namespace window
