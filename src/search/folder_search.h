#pragma once

#include "platform/file_system.h"

namespace search {

// Set by the window's stop button while a search runs; the search reads it after every entry
// and every subfolder. searchFiles clears it when it starts, nothing else does.
extern bool stopSearch;

// What the search hands on. Each call runs to its end before the search goes on, and
// absorbs its own failures.
class SearchHost {
 public:
  virtual ~SearchHost() = default;
  // Once for every folder entered, the start folder included, before any of its files.
  virtual void onFindFOlder(const platform::PathString& FolderName) = 0;
  // Once for every file found, with its full path.
  virtual void onFindFile(const platform::PathString& FileName) = 0;
  // A file that will be offered soon, in the order of the offers, so that a host may start
  // its work on it early. A stop can end the search before it is offered; an entry of
  // unknown kind may turn out not to be a file and never be offered.
  virtual void expectFile(const platform::PathString& /*FileName*/) {}

  // The same offer and announcement with the folder the file was found in, held open, and the
  // file's place in it, for a host that opens the file through its folder, so that nothing
  // renamed or swapped for a link since leads elsewhere. By default they go to the two above.
  virtual void onFindFileIn(const platform::FileLocation& file) { onFindFile(file.path); }
  virtual void expectFileIn(const platform::FileLocation& file) { expectFile(file.path); }

  // Asked of every subfolder before it is opened; false passes over it as if it were not there.
  virtual bool entersFolder(const platform::PathString& /*FolderName*/) { return true; }
  // Asked of every subfolder once it is open; false passes over it as well.
  virtual bool entersOpenedFolder(const platform::Folder& /*folder*/) { return true; }
  // A folder that could not be opened or listed, with the system's reason; once per folder.
  // The folder is still reported, and contributes nothing.
  virtual void onUnreadableFolder(const platform::PathString& /*FolderName*/,
                                  const platform::SystemError& /*error*/) {}
};

// Walks the folder, and with includeSubfolders every folder below it, depth first, offering
// each file whose name matches the mask (the platform's wildcard dialect). True when the
// folder path names an existing folder, whether or not anything was found or the search was
// stopped; false, with nothing reported, otherwise.
bool searchFiles(const platform::PathString& folderPath, const platform::PathString& mask,
                 bool includeSubfolders, SearchHost& host);

// Searches one folder and, with includeSubfolders, every folder below it. A failure inside
// a folder ends the work on that folder only. Every folder below is opened through the one
// above it, never through a link, and the walk keeps its own stack, so no depth overflows it.
void searchFolder(const platform::Folder& folder, const platform::PathString& mask,
                  bool includeSubfolders, SearchHost& host);

}  // namespace search
