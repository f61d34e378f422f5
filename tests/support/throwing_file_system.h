/*
 * Stands between a search and the file system it walks, so that a test can see how the search
 * copes when an allocation fails. The kinds of call that can fail pass through strike, which
 * counts and may throw, before they go on to the wrapped object; the others are forwarded
 * straight. An enumeration is handed out in a wrapper of its own, because its steps are calls on
 * the enumeration, and it reports them to the same counter. One object gives at most one fault, so
 * a second run needs a fresh one, and it must outlive the enumerations it hands out.
 */
#pragma once

#include <atomic>
#include <memory>
#include <new>
#include <utility>

#include "platform/file_system.h"

namespace testing_support {

// Passes every call on to another file system, and throws std::bad_alloc from one chosen call
// of one kind, counted over every thread that calls: no memory left at one step of a walk,
// which no real file system makes happen on demand. With `within`, only the calls on folders
// and files whose paths begin with it count (a run's own state folder is not the walk's).
class ThrowingFileSystem final : public platform::FileSystemObject {
 public:
  // Only these kinds are counted. A folder opened by its full path through OpenFolder, or a file
  // through OpenForReadingAt, neither fails nor moves the count. The tests print the value as a
  // number in their traces, from 0 for OpenSubFolder to 4 for OpenFileForProbe, so a change of
  // order changes what those messages mean.
  enum class Call { OpenSubFolder, FindFirstIn, FindNext, SubFolderNames, OpenFileForProbe };

  // atCall 1 is the first call of that kind; 0 never throws.
  ThrowingFileSystem(platform::FileSystemObject& inner, Call call, int atCall,
                     platform::PathString within = {})
      : inner_(inner), call_(call), atCall_(atCall), within_(std::move(within)) {}

  // Whether the fault struck.
  bool struck() const { return struck_.load(); }

  bool FolderExists(const platform::PathString& path) override { return inner_.FolderExists(path); }
  bool UnwrittenOpensGoUnseen() const override { return inner_.UnwrittenOpensGoUnseen(); }
  platform::PathKind KindOf(const platform::PathString& path) override {
    return inner_.KindOf(path);
  }
  bool NamesLink(const platform::PathString& path) override { return inner_.NamesLink(path); }
  platform::PathString FullPath(const platform::PathString& path) override {
    return inner_.FullPath(path);
  }
  platform::PathString ResolvedPath(const platform::PathString& path) override {
    return inner_.ResolvedPath(path);
  }
  std::optional<platform::Folder> GetFolder(const platform::PathString& path) override {
    return inner_.GetFolder(path);
  }
  platform::PathString BuildPath(const platform::PathString& path,
                                 const platform::PathString& name) override {
    return inner_.BuildPath(path, name);
  }
  std::optional<platform::Folder> OpenFolder(const platform::PathString& path,
                                             platform::SystemError& error) override {
    return inner_.OpenFolder(path, error);
  }
  std::optional<platform::Folder> OpenSubFolder(const platform::Folder& parent,
                                                const platform::PathString& name,
                                                platform::SystemError& error) override {
    // The path tested is the parent's, as the subfolder is not open yet: with within_ "/r/sub",
    // opening "sub" from "/r" does not count, while opening a folder from "/r/sub" does.
    strike(Call::OpenSubFolder, parent.Path());
    return inner_.OpenSubFolder(parent, name, error);
  }
  std::unique_ptr<platform::DirectoryEnumeration> FindFirstIn(
      const platform::Folder& folder, const platform::PathString& mask,
      platform::SystemError& error) override {
    const platform::PathString path = folder.Path();
    strike(Call::FindFirstIn, path);
    std::unique_ptr<platform::DirectoryEnumeration> entries =
        inner_.FindFirstIn(folder, mask, error);
    // A null result goes back as it came, with the error the inner call set; wrapped, it would
    // look like a success and name() would dereference null.
    if (!entries) return entries;
    return std::make_unique<Entries>(*this, std::move(entries), path);
  }
  std::optional<std::vector<platform::PathString>> SubFolderNames(
      const platform::Folder& folder, platform::SystemError& error) override {
    strike(Call::SubFolderNames, folder.Path());
    return inner_.SubFolderNames(folder, error);
  }
  std::optional<platform::FileIdentity> FolderIdentity(const platform::Folder& folder,
                                                       platform::SystemError& error) override {
    return inner_.FolderIdentity(folder, error);
  }
  bool FileExistsAt(const platform::FileLocation& file) override {
    return inner_.FileExistsAt(file);
  }
  std::optional<platform::FileIdentity> IdentityOfAt(const platform::FileLocation& file,
                                                     platform::LinkPolicy links,
                                                     platform::SystemError& error) override {
    return inner_.IdentityOfAt(file, links, error);
  }
  std::unique_ptr<platform::File> OpenForReadingAt(const platform::FileLocation& file,
                                                   platform::LinkPolicy links,
                                                   platform::SystemError& error) override {
    return inner_.OpenForReadingAt(file, links, error);
  }
  std::unique_ptr<platform::File> OpenExclusiveAt(const platform::FileLocation& file,
                                                  platform::LinkPolicy links,
                                                  platform::SystemError& error) override {
    return inner_.OpenExclusiveAt(file, links, error);
  }
  std::unique_ptr<platform::File> OpenFileForProbeAt(const platform::FileLocation& file,
                                                     platform::LinkPolicy links,
                                                     platform::SystemError& error) override {
    // Counted by the file's own full path, and before the inner call, so the open that fails never
    // reaches the real file system.
    strike(Call::OpenFileForProbe, file.path);
    return inner_.OpenFileForProbeAt(file, links, error);
  }
  std::optional<platform::PathString> StateFolder() override { return inner_.StateFolder(); }
  std::unique_ptr<platform::File> OpenHeld(const platform::PathString& path, bool create,
                                           platform::SystemError& error) override {
    return inner_.OpenHeld(path, create, error);
  }
  bool RemoveHeld(std::unique_ptr<platform::File> held, const platform::PathString& path,
                  platform::SystemError& error) override {
    return inner_.RemoveHeld(std::move(held), path, error);
  }
  bool FlushFolderOf(const platform::PathString& path, platform::SystemError& error) override {
    return inner_.FlushFolderOf(path, error);
  }

 private:
  class Entries final : public platform::DirectoryEnumeration {
   public:
    Entries(ThrowingFileSystem& owner, std::unique_ptr<platform::DirectoryEnumeration> inner,
            platform::PathString folder)
        : owner_(owner), inner_(std::move(inner)), folder_(std::move(folder)) {}
    const platform::PathString& name() const override { return inner_->name(); }
    bool FindNext() override {
      // The count runs across the enumerations of all folders, not within one: atCall 500 is the
      // 500th step of the whole walk. Throwing first leaves the inner enumeration on its current
      // entry.
      owner_.strike(Call::FindNext, folder_);
      return inner_->FindNext();
    }
    std::optional<bool> isFile() const override { return inner_->isFile(); }
    bool onlineOnly() const override { return inner_->onlineOnly(); }

   private:
    ThrowingFileSystem& owner_;
    std::unique_ptr<platform::DirectoryEnumeration> inner_;
    // A copy, so that counting a step does not depend on the Folder the enumeration was made from
    // still being there.
    const platform::PathString folder_;
  };

  // Must run before the call is forwarded. It may be called from several threads at once without a
  // lock, since the fields it changes are atomic and the others are const.
  void strike(Call call, const platform::PathString& path) {
    // The prefix is compared as plain text: "/r/a" also takes in "/r/ab", a path shorter than
    // within_ never matches, and an empty within_ matches every path. Calls turned away here leave
    // the count as it was.
    if (call != call_ || atCall_ == 0 || path.compare(0, within_.size(), within_) != 0) return;
    // fetch_add gives the count before this call, hence the + 1: with atCall_ 3, the third call
    // reads 2 and goes on to throw. Each call gets its own number, so just one thread can hit it,
    // and later calls pass again.
    if (calls_.fetch_add(1) + 1 != atCall_) return;
    // Set before the throw, so that whoever catches the exception already finds struck() true.
    struck_ = true;
    throw std::bad_alloc();
  }

  platform::FileSystemObject& inner_;
  const Call call_;
  const int atCall_;
  const platform::PathString within_;
  std::atomic<int> calls_{0};
  std::atomic<bool> struck_{false};
};

}  // namespace testing_support
