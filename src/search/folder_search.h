#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace search {

// What steers a walk from outside, given by whoever starts it.
struct Steering {
  // Read after every entry and every subfolder: once true, the walk ends there. Any thread may
  // set it; the walk never clears it. Nothing: the walk runs to its end.
  const std::atomic<bool>* stop = nullptr;
  // Runs on the walk's thread between its steps (once per entry, once per finished subfolder),
  // so that a window stays responsive; a failure in it ends the walk, as a WalkFailure.
  std::function<void()> betweenSteps;
  // Threads that open and list subfolders ahead of the walk, which still takes every step in
  // its own order and makes every call of the host on its own thread; 0: the walk lists each
  // folder itself when it comes to it. More than 0 only for a file system that takes calls
  // from several threads at once.
  unsigned listAhead = 0;
};

// What the search hands on. Each call runs to its end before the search goes on; what one
// throws ends the walk, as a WalkFailure.
class SearchHost {
 public:
  virtual ~SearchHost() = default;
  // Once for every folder entered, the start folder included, before any of its files.
  virtual void onFindFOlder(const platform::PathString& FolderName) = 0;
  // Once for every file found: its full path, and its name in the folder it was found in, held
  // open, so that a host that opens it there meets nothing renamed or swapped for a link since.
  virtual void onFindFile(const platform::FileLocation& file) = 0;
  // The same call, with the location the walk no longer needs: a host that keeps it takes it
  // instead of copying it (a path and a hold on its folder, for every file of the walk).
  virtual void takeFoundFile(platform::FileLocation&& file) { onFindFile(file); }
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

// What ended a walk before its end that belongs to no one entry: no memory left, or a failure
// thrown by the file system, the host or the steering. What was reported before it stands, but
// it is not all that the folder holds, and must not be shown as if it were. A folder that
// cannot be opened or listed is no such failure: it is reported, and the walk goes on.
struct WalkFailure {
  bool outOfMemory = false;
  std::string what;  // the failure's own words, when it had any (never when out of memory)

  // Of the failure in hand (in a catch block), as a value; never throws.
  static WalkFailure current() noexcept;
  // The failure in words, in English: "out of memory", or what it said.
  std::string reason() const;
};

struct SearchResult {
  bool found = false;  // the folder path named an existing folder
  std::optional<WalkFailure> failure;
  // The folder was there, and the walk ran to its end or to a stop.
  explicit operator bool() const { return found && !failure; }
};

// Walks the folder in the file system, and with includeSubfolders every folder below it, depth
// first, offering each file whose name matches the mask (the platform's wildcard dialect). Found
// when the folder path names an existing folder, whether or not anything was found or the
// search was stopped; not found, with nothing reported, otherwise. A failure ends the whole walk
// where it struck, and is given back.
[[nodiscard]] SearchResult searchFiles(platform::FileSystemObject& fileSystem,
                                       const platform::PathString& folderPath,
                                       const platform::PathString& mask, bool includeSubfolders,
                                       SearchHost& host, const Steering& steering = {});

// Searches one folder held open in the file system and, with includeSubfolders, every folder
// below it. Every folder below is opened through the one above it, never through a link, and
// the walk keeps its own stack, so no depth overflows it. Nothing: the walk ran to its end or
// to a stop; otherwise the failure that ended it there.
[[nodiscard]] std::optional<WalkFailure> searchFolder(platform::FileSystemObject& fileSystem,
                                                      const platform::Folder& folder,
                                                      const platform::PathString& mask,
                                                      bool includeSubfolders, SearchHost& host,
                                                      const Steering& steering = {});

}  // namespace search
