#include "search/folder_search.h"

#include <deque>
#include <exception>
#include <new>

#include "search/list_ahead.h"

namespace search {
namespace {

using platform::PathString;

// Enough for the host's early work to be ready when each file comes, little enough that a stop
// leaves little of it unused.
constexpr std::size_t kReadAhead = 64;

// A folder whose files have been offered and whose subfolders are being searched. It keeps
// only its own name, so that a deep walk's memory grows with its depth alone.
struct Level {
  platform::Folder folder;
  std::size_t pathLength;  // of the folder's full path, in the walk's path
  // Kept open until the folder's subfolders are done, as a recursive walk would keep it.
  std::unique_ptr<platform::DirectoryEnumeration> entries;
  std::vector<PathString> subfolders;
  // Beside each subfolder, its opening and listing ahead, when it was queued.
  std::vector<std::shared_ptr<ListAhead::Task>> ahead;
  std::size_t next = 0;
};

// Reports the folder and offers its files. Gives the level whose subfolders are to be searched
// next, or nothing when the work on this folder ends here: a stop, a failure, no subfolders
// asked for.
bool stopped(const Steering& steering) {
  return steering.stop != nullptr && steering.stop->load(std::memory_order_relaxed);
}

void betweenSteps(const Steering& steering) {
  if (steering.betweenSteps) steering.betweenSteps();
}

// The path with the name joined to it, in place, as BuildPath joins them.
void appendName(PathString& path, const PathString& name) {
  if (!path.empty() && !platform::isPathSeparator(path.back())) path += platform::kPathSeparator;
  path += name;
}

// The folder's full path is `path`: the walk's own, built as it goes down and cut as it comes
// back, never asked of the folder, whose chain of names would be walked for it. With `listed`,
// the folder's listing was made ahead, and is taken from there step by step.
std::optional<Level> searchOneFolder(platform::FileSystemObject& fileSystem,
                                     const platform::Folder& folder, const PathString& path,
                                     const PathString& mask, bool includeSubfolders,
                                     SearchHost& host, const Steering& steering,
                                     ListedFolder* listed = nullptr) {
  bool toldUnreadable = false;
  const auto unreadable = [&](const platform::SystemError& error) {
    if (toldUnreadable) return;
    toldUnreadable = true;
    host.onUnreadableFolder(path, error);
  };
  platform::SystemError error;
  std::unique_ptr<platform::DirectoryEnumeration> entries;
  if (listed != nullptr) {
    if (listed->entriesFailure) std::rethrow_exception(listed->entriesFailure);
    entries = std::move(listed->entries);
    error = listed->entriesError;
  } else {
    entries = fileSystem.FindFirstIn(folder, mask, error);
  }
  host.onFindFOlder(path);
  if (!entries && error.code != 0) unreadable(error);

  if (entries) {
    // A few entries are read ahead of the one in hand, so that the host can begin on them.
    struct Listed {
      // Only for what may be a file: a subfolder's full path would cost as much as the
      // folder is deep, once for every level.
      std::optional<platform::FileLocation> file;
      std::optional<bool> isFile;  // as the listing says, when it says
    };
    std::deque<Listed> ahead;
    bool more = true;  // the enumeration holds entries beyond those read
    std::exception_ptr failure;
    const auto readOne = [&] {
      try {
        const PathString& name = entries->name();
        Listed listed{std::nullopt, entries->isFile()};
        if (listed.isFile.value_or(true)) {
          listed.file.emplace(fileSystem.BuildPath(path, name), folder.handle(), name.size());
          listed.file->onlineOnly = entries->onlineOnly();
          host.expectFile(*listed.file);
        }
        ahead.push_back(std::move(listed));
        more = entries->FindNext();
      } catch (...) {
        // The entries read before the failure are still offered, as they were before any
        // reading ahead; the failure then ends the walk.
        failure = std::current_exception();
        more = false;
      }
    };
    readOne();
    while (!ahead.empty()) {
      while (more && ahead.size() < kReadAhead) readOne();
      Listed entry = std::move(ahead.front());
      ahead.pop_front();
      betweenSteps(steering);
      if (entry.file && (entry.isFile ? *entry.isFile : fileSystem.FileExistsAt(*entry.file))) {
        host.takeFoundFile(std::move(*entry.file));
      }
      if (stopped(steering)) return std::nullopt;
    }
    if (failure) std::rethrow_exception(failure);
  }

  if (!includeSubfolders) return std::nullopt;
  std::optional<std::vector<PathString>> subfolders;
  if (listed != nullptr) {
    if (listed->subfoldersFailure) std::rethrow_exception(listed->subfoldersFailure);
    subfolders = std::move(listed->subfolders);
    error = listed->subfoldersError;
  } else {
    subfolders = fileSystem.SubFolderNames(folder, error);
  }
  if (!subfolders) {
    unreadable(error);
    return std::nullopt;
  }
  return Level{folder, path.size(), std::move(entries), std::move(*subfolders), {}};
}

// A folder that exists but could not be opened is still reported, and contributes nothing.
void reportUnopened(const PathString& path, const platform::SystemError& error, SearchHost& host) {
  host.onFindFOlder(path);
  host.onUnreadableFolder(path, error);
}

enum class Entered {
  PassedOver,  // as if the folder were not there
  Done,        // searched, or reported as unreadable
  Descended,   // its subfolders are next
};

// `path` is the parent's full path, and the subfolder's once it returns. With ahead, the
// subfolder was queued to be opened and listed ahead, in `task`.
Entered enterSubfolder(platform::FileSystemObject& fileSystem, const platform::Folder& parent,
                       PathString& path, const PathString& name, const PathString& mask,
                       SearchHost& host, const Steering& steering, std::optional<Level>& below,
                       ListAhead* ahead, const std::shared_ptr<ListAhead::Task>& task) {
  appendName(path, name);
  if (!host.entersFolder(path)) {
    if (task) ahead->drop(task);
    return Entered::PassedOver;
  }
  std::optional<ListedFolder> listed;
  if (task) listed = ahead->take(task);
  if (listed && listed->openFailure) std::rethrow_exception(listed->openFailure);
  platform::SystemError error;
  std::optional<platform::Folder> opened;
  if (listed) {
    opened = std::move(listed->folder);
    error = listed->openError;
  } else {
    opened = fileSystem.OpenSubFolder(parent, name, error);
  }
  const std::optional<platform::Folder>& folder = opened;
  if (!folder) {
    // A link or junction is never entered; one swapped in since the listing is passed over as
    // the listing would have passed over it.
    if (error.isLink) return Entered::PassedOver;
    reportUnopened(path, error, host);
    return Entered::Done;
  }
  if (!host.entersOpenedFolder(*folder)) return Entered::PassedOver;
  below = searchOneFolder(fileSystem, *folder, path, mask, true, host, steering,
                          listed && listed->listed ? &*listed : nullptr);
  return below ? Entered::Descended : Entered::Done;
}

// The walk below the folder, which any failure ends at once: what it threw goes back to
// searchFolder. A task of the lister not taken then is let go of with the lister itself.
void walk(platform::FileSystemObject& fileSystem, const platform::Folder& folder,
          const PathString& mask, bool includeSubfolders, SearchHost& host,
          const Steering& steering) {
  std::optional<ListAhead> ahead;
  if (includeSubfolders && steering.listAhead > 0)
    ahead.emplace(fileSystem, mask, steering.listAhead);
  ListAhead* const lister = ahead ? &*ahead : nullptr;
  // The walk's own stack: the folders from the start folder down to the one in hand.
  std::vector<Level> levels;
  // The full path of the folder in hand, or of the subfolder being entered.
  PathString path = folder.Path();
  const auto descend = [&](std::optional<Level>& level) {
    levels.push_back(std::move(*level));
    if (lister != nullptr) {
      Level& added = levels.back();
      added.ahead = lister->queue(added.folder, added.subfolders);
    }
  };
  // The level's subfolders not entered yet are not entered at all.
  const auto endLevel = [&](Level& level) {
    for (std::size_t i = level.next; i < level.ahead.size(); ++i) {
      if (level.ahead[i]) lister->drop(level.ahead[i]);
    }
    level.next = level.subfolders.size();
  };
  if (std::optional<Level> first =
          searchOneFolder(fileSystem, folder, path, mask, includeSubfolders, host, steering)) {
    descend(first);
  }
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next < level.subfolders.size()) {
      // Back from whatever subfolder came before: the path is this folder's again.
      path.resize(level.pathLength);
      std::optional<Level> below;
      const std::size_t at = level.next++;
      std::shared_ptr<ListAhead::Task> task;
      if (at < level.ahead.size()) task = std::move(level.ahead[at]);
      const Entered entered = enterSubfolder(fileSystem, level.folder, path, level.subfolders[at],
                                             mask, host, steering, below, lister, task);
      if (entered == Entered::PassedOver) continue;
      if (entered == Entered::Descended) {
        descend(below);
        continue;
      }
    } else {
      levels.pop_back();
      if (levels.empty()) break;
    }
    // A subfolder is done: the folder above it lets events run, and on a stop it ends too.
    Level& above = levels.back();
    betweenSteps(steering);
    if (stopped(steering)) endLevel(above);
  }
}

}  // namespace

WalkFailure WalkFailure::current() noexcept {
  WalkFailure failure;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    failure.outOfMemory = true;
  } catch (const std::exception& error) {
    try {
      failure.what = error.what();
    } catch (...) {
      failure.outOfMemory = true;  // no memory even for its words
    }
  } catch (...) {
  }
  return failure;
}

std::string WalkFailure::reason() const {
  if (outOfMemory) return "out of memory";
  return what.empty() ? std::string("an unknown error") : what;
}

SearchResult searchFiles(platform::FileSystemObject& fileSystem,
                         const platform::PathString& folderPath, const platform::PathString& mask,
                         bool includeSubfolders, SearchHost& host, const Steering& steering) {
  SearchResult result;
  try {
    if (!fileSystem.FolderExists(folderPath)) return result;
    platform::SystemError error;
    const std::optional<platform::Folder> folder = fileSystem.OpenFolder(folderPath, error);
    if (!folder) {
      // The folder may vanish between the two questions; that is a missing folder too. One
      // that is there but cannot be opened is reported as any unreadable folder is.
      const std::optional<platform::Folder> named = fileSystem.GetFolder(folderPath);
      if (!named) return result;
      result.found = true;
      reportUnopened(named->Path(), error, host);
      return result;
    }
    result.found = true;
    result.failure = searchFolder(fileSystem, *folder, mask, includeSubfolders, host, steering);
  } catch (...) {
    result.failure = WalkFailure::current();
  }
  return result;
}

std::optional<WalkFailure> searchFolder(platform::FileSystemObject& fileSystem,
                                        const platform::Folder& folder,
                                        const platform::PathString& mask, bool includeSubfolders,
                                        SearchHost& host, const Steering& steering) {
  try {
    walk(fileSystem, folder, mask, includeSubfolders, host, steering);
  } catch (...) {
    return WalkFailure::current();
  }
  return std::nullopt;
}

}  // namespace search
