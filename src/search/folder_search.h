#pragma once

#include <atomic>
#include <functional>

#include "platform/file_system.h"

namespace search {

// What steers a walk from outside, given by whoever starts it.
struct Steering {
  // Read after every entry and every subfolder: once true, the walk ends there. Any thread may
  // set it; the walk never clears it. Nothing: the walk runs to its end.
  const std::atomic<bool>* stop = nullptr;
  // Runs on the walk's thread between its steps (once per entry, once per finished subfolder),
  // so that a window stays responsive; a failure in it ends the folder it came in.
  std::function<void()> betweenSteps;
  // Threads that open and list subfolders ahead of the walk, which still takes every step in
  // its own order and makes every call of the host on its own thread; 0: the walk lists each
  // folder itself when it comes to it. More than 0 only for a file system that takes calls
  // from several threads at once.
  unsigned listAhead = 0;
};

// What the search hands on. Each call runs to its end before the search goes on, and
// absorbs its own failures.
class SearchHost {
 public:
  virtual ~SearchHost() = default;
  // Once for every folder entered, the start folder included, before any of its files.
  virtual void onFindFOlder(const platform::PathString& FolderName) = 0;
  // Once for every file found: its full path, and its name in the folder it was found in, held
  // open, so that a host that opens it there meets nothing renamed or swapped for a link since.
  virtual void onFindFile(const platform::FileLocation& file) = 0;
  // A file that will be offered soon, in the order of the offers, so that a host may start
  // its work on it early. A stop can end the search before it is offered; an entry of
  // unknown kind may turn out not to be a file and never be offered.
  virtual void expectFile(const platform::FileLocation& /*file*/) {}

  // Asked of every subfolder before it is opened; false passes over it as if it were not there.
  virtual bool entersFolder(const platform::PathString& /*FolderName*/) { return true; }
  // Asked of every subfolder once it is open; false passes over it as well.
  virtual bool entersOpenedFolder(const platform::Folder& /*folder*/) { return true; }
  // A folder that could not be opened or listed, with the system's reason; once per folder.
  // The folder is still reported, and contributes nothing.
  virtual void onUnreadableFolder(const platform::PathString& /*FolderName*/,
                                  const platform::SystemError& /*error*/) {}
};

// Walks the folder in the file system, and with includeSubfolders every folder below it, depth
// first, offering each file whose name matches the mask (the platform's wildcard dialect). True
// when the folder path names an existing folder, whether or not anything was found or the
// search was stopped; false, with nothing reported, otherwise.
bool searchFiles(platform::FileSystemObject& fileSystem, const platform::PathString& folderPath,
                 const platform::PathString& mask, bool includeSubfolders, SearchHost& host,
                 const Steering& steering = {});

// Searches one folder held open in the file system and, with includeSubfolders, every folder
// below it. A failure inside a folder ends the work on that folder only. Every folder below is
// opened through the one above it, never through a link, and the walk keeps its own stack, so
// no depth overflows it.
void searchFolder(platform::FileSystemObject& fileSystem, const platform::Folder& folder,
                  const platform::PathString& mask, bool includeSubfolders, SearchHost& host,
                  const Steering& steering = {});

}  // namespace search
