#include "search/folder_search.h"

#include <deque>
#include <exception>

namespace search {
namespace {

using platform::PathString;

// Enough for the host's early work to be ready when each file comes, little enough that a stop
// leaves little of it unused.
constexpr std::size_t kReadAhead = 64;

// A folder whose files have been offered and whose subfolders are being searched.
struct Level {
  platform::Folder folder;
  // Kept open until the folder's subfolders are done, as a recursive walk would keep it.
  std::unique_ptr<platform::DirectoryEnumeration> entries;
  std::vector<PathString> subfolders;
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

std::optional<Level> searchOneFolder(platform::FileSystemObject& fileSystem,
                                     const platform::Folder& folder, const PathString& mask,
                                     bool includeSubfolders, SearchHost& host,
                                     const Steering& steering) {
  bool toldUnreadable = false;
  const auto unreadable = [&](const platform::SystemError& error) {
    if (toldUnreadable) return;
    toldUnreadable = true;
    host.onUnreadableFolder(folder.Path(), error);
  };
  try {
    platform::SystemError error;
    std::unique_ptr<platform::DirectoryEnumeration> entries =
        fileSystem.FindFirstIn(folder, mask, error);
    host.onFindFOlder(folder.Path());
    if (!entries && error.code != 0) unreadable(error);

    if (entries) {
      // A few entries are read ahead of the one in hand, so that the host can begin on them.
      struct Listed {
        platform::FileLocation file;
        std::optional<bool> isFile;  // as the listing says, when it says
      };
      std::deque<Listed> ahead;
      bool more = true;  // the enumeration holds entries beyond those read
      std::exception_ptr failure;
      const auto readOne = [&] {
        try {
          const PathString& name = entries->name();
          Listed listed{platform::FileLocation(fileSystem.BuildPath(folder.Path(), name),
                                               folder.handle(), name.size()),
                        entries->isFile()};
          listed.file.onlineOnly = entries->onlineOnly();
          if (listed.isFile.value_or(true)) host.expectFile(listed.file);
          ahead.push_back(std::move(listed));
          more = entries->FindNext();
        } catch (...) {
          // The entries read before the failure are still offered, as they were before any
          // reading ahead; the failure then ends the folder.
          failure = std::current_exception();
          more = false;
        }
      };
      readOne();
      while (!ahead.empty()) {
        while (more && ahead.size() < kReadAhead) readOne();
        const Listed entry = std::move(ahead.front());
        ahead.pop_front();
        betweenSteps(steering);
        if (entry.isFile ? *entry.isFile : fileSystem.FileExistsAt(entry.file)) {
          host.onFindFile(entry.file);
        }
        if (stopped(steering)) return std::nullopt;
      }
      if (failure) std::rethrow_exception(failure);
    }

    if (!includeSubfolders) return std::nullopt;
    std::optional<std::vector<PathString>> subfolders = fileSystem.SubFolderNames(folder, error);
    if (!subfolders) {
      unreadable(error);
      return std::nullopt;
    }
    return Level{folder, std::move(entries), std::move(*subfolders)};
  } catch (...) {
    // The folder above goes on with its next subfolder as if nothing had happened.
    return std::nullopt;
  }
}

// A folder that exists but could not be opened is still reported, and contributes nothing.
void reportUnopened(const PathString& path, const platform::SystemError& error, SearchHost& host) {
  try {
    host.onFindFOlder(path);
    host.onUnreadableFolder(path, error);
  } catch (...) {
  }
}

enum class Entered {
  PassedOver,  // as if the folder were not there
  Done,        // searched, or reported as unreadable
  Descended,   // its subfolders are next
};

Entered enterSubfolder(platform::FileSystemObject& fileSystem, const platform::Folder& parent,
                       const PathString& name, const PathString& mask, SearchHost& host,
                       const Steering& steering, std::optional<Level>& below) {
  try {
    const PathString path = fileSystem.BuildPath(parent.Path(), name);
    if (!host.entersFolder(path)) return Entered::PassedOver;
    platform::SystemError error;
    const std::optional<platform::Folder> folder = fileSystem.OpenSubFolder(parent, name, error);
    if (!folder) {
      // A link or junction is never entered; one swapped in since the listing is passed over as
      // the listing would have passed over it.
      if (error.isLink) return Entered::PassedOver;
      reportUnopened(path, error, host);
      return Entered::Done;
    }
    if (!host.entersOpenedFolder(*folder)) return Entered::PassedOver;
    below = searchOneFolder(fileSystem, *folder, mask, true, host, steering);
    return below ? Entered::Descended : Entered::Done;
  } catch (...) {
    return Entered::Done;
  }
}

}  // namespace

bool searchFiles(platform::FileSystemObject& fileSystem, const platform::PathString& folderPath,
                 const platform::PathString& mask, bool includeSubfolders, SearchHost& host,
                 const Steering& steering) {
  if (!fileSystem.FolderExists(folderPath)) return false;
  platform::SystemError error;
  const std::optional<platform::Folder> folder = fileSystem.OpenFolder(folderPath, error);
  if (!folder) {
    // The folder may vanish between the two questions; that is a missing folder too. One that
    // is there but cannot be opened is reported as any unreadable folder is.
    const std::optional<platform::Folder> named = fileSystem.GetFolder(folderPath);
    if (!named) return false;
    reportUnopened(named->Path(), error, host);
    return true;
  }
  searchFolder(fileSystem, *folder, mask, includeSubfolders, host, steering);
  return true;
}

void searchFolder(platform::FileSystemObject& fileSystem, const platform::Folder& folder,
                  const platform::PathString& mask, bool includeSubfolders, SearchHost& host,
                  const Steering& steering) {
  // The walk's own stack: the folders from the start folder down to the one in hand.
  std::vector<Level> levels;
  // A level that cannot be kept (no memory) ends as a failure in its folder does.
  const auto descend = [&](std::optional<Level>& level) {
    try {
      levels.push_back(std::move(*level));
      return true;
    } catch (...) {
      return false;
    }
  };
  if (std::optional<Level> first =
          searchOneFolder(fileSystem, folder, mask, includeSubfolders, host, steering)) {
    descend(first);
  }
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next < level.subfolders.size()) {
      std::optional<Level> below;
      const Entered entered = enterSubfolder(
          fileSystem, level.folder, level.subfolders[level.next++], mask, host, steering, below);
      if (entered == Entered::PassedOver) continue;
      if (entered == Entered::Descended && descend(below)) continue;
    } else {
      levels.pop_back();
      if (levels.empty()) break;
    }
    // A subfolder is done: the folder above it lets events run, and on a stop it ends too.
    Level& above = levels.back();
    try {
      betweenSteps(steering);
    } catch (...) {
      above.next = above.subfolders.size();
    }
    if (stopped(steering)) above.next = above.subfolders.size();
  }
}

}  // namespace search
