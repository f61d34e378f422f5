#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/file_system.h"

namespace search {

// What opening and listing one subfolder gave, step by step as the walk takes the steps: each
// step's result, or what it threw, for the walk to meet at that same step.
struct ListedFolder {
  std::optional<platform::Folder> folder;
  platform::SystemError openError;
  std::exception_ptr openFailure;
  // Whether the steps below were taken: a folder on another volume than its parent is only
  // opened, as the walk may not enter it.
  bool listed = false;
  std::unique_ptr<platform::DirectoryEnumeration> entries;
  platform::SystemError entriesError;
  std::exception_ptr entriesFailure;
  std::optional<std::vector<platform::PathString>> subfolders;
  platform::SystemError subfoldersError;
  std::exception_ptr subfoldersFailure;
};

// Opens and lists subfolders on threads of its own, ahead of a walk that takes them one by one
// in its own order, so that the walk never waits for a folder that was ready to be listed. The
// folders queued last go first, as a depth-first walk needs them first, and only so many are
// held ready at once (a few more for the folders needed before all those held): a wide tree is
// never all in memory.
class ListAhead {
 public:
  class Task;

  ListAhead(platform::FileSystemObject& fileSystem, platform::PathString mask, unsigned threads);
  ~ListAhead();
  ListAhead(const ListAhead&) = delete;
  ListAhead& operator=(const ListAhead&) = delete;

  // The subfolders of parent by those names, before everything queued so far; nothing for each
  // when the parent's volume is not known. Called from one thread only (the walk's).
  std::vector<std::shared_ptr<Task>> queue(const platform::Folder& parent,
                                           const std::vector<platform::PathString>& names);
  // What the task gave: waited for while a thread is on it, done here if none began it.
  ListedFolder take(const std::shared_ptr<Task>& task);
  // The task is not needed: not begun, or its result let go of.
  void drop(const std::shared_ptr<Task>& task);

 private:
  void work();
  // With the lock held: whether a thread may begin the task, which will then be held.
  bool mayHold(const Task& next) const;
  // With the lock held: the held task is taken or let go of.
  void letGo(const Task& task);

  platform::FileSystemObject& fileSystem_;
  const platform::PathString mask_;
  std::mutex mutex_;
  std::condition_variable wanted_, done_;
  std::deque<std::shared_ptr<Task>> queue_;
  std::size_t held_ = 0;                          // results being made or made and not yet taken
  std::multiset<std::uint64_t> heldGenerations_;  // theirs
  std::uint64_t generations_ = 0;                 // the walk's own: queue() calls so far
  bool ending_ = false;
  const unsigned threadsWanted_;
  bool started_ = false;  // the walk's own: threads_ is made once, by the first queue()
  std::vector<std::thread> threads_;
};

}  // namespace search
