#include "search/folder_search.h"

#include <deque>
#include <exception>

#include "platform/pending_events.h"

namespace search {
namespace {

// Enough for the host's early work to be ready when each file comes, little enough that a stop
// leaves little of it unused.
constexpr std::size_t kReadAhead = 64;

}  // namespace

bool stopSearch = false;

bool searchFiles(const platform::PathString& folderPath, const platform::PathString& mask,
                 bool includeSubfolders, SearchHost& host) {
  stopSearch = false;
  platform::FileSystemObject& fileSystem = platform::sharedFileSystem();
  if (!fileSystem.FolderExists(folderPath)) return false;
  // The folder may vanish between the two questions; that is a missing folder too.
  const std::optional<platform::Folder> folder = fileSystem.GetFolder(folderPath);
  if (!folder) return false;
  searchFolder(*folder, mask, includeSubfolders, host);
  return true;
}

void searchFolder(const platform::Folder& folder, const platform::PathString& mask,
                  bool includeSubfolders, SearchHost& host) {
  platform::FileSystemObject& fileSystem = platform::sharedFileSystem();
  try {
    // Declared first so that it stays open while the subfolders are searched and is closed
    // on every way out.
    // A folder that cannot be read is abandoned without a word; hosts that must say so learn
    // it from the file system they installed.
    platform::SystemError ignored;
    const std::unique_ptr<platform::DirectoryEnumeration> entries =
        fileSystem.FindFirst(fileSystem.BuildPath(folder.Path(), mask), ignored);
    host.onFindFOlder(folder.Path());

    if (entries) {
      // A few entries are read ahead of the one in hand, so that the host can begin on them.
      struct Listed {
        platform::PathString path;
        std::optional<bool> isFile;  // as the listing says, when it says
      };
      std::deque<Listed> ahead;
      bool more = true;  // the enumeration holds entries beyond those read
      std::exception_ptr failure;
      const auto readOne = [&] {
        try {
          Listed listed{fileSystem.BuildPath(folder.Path(), entries->name()), entries->isFile()};
          if (listed.isFile.value_or(true)) host.expectFile(listed.path);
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
        platform::processPendingEvents();
        if (entry.isFile ? *entry.isFile : fileSystem.FileExists(entry.path)) {
          host.onFindFile(entry.path);
        }
        if (stopSearch) return;
      }
      if (failure) std::rethrow_exception(failure);
    }

    if (!includeSubfolders) return;
    const std::optional<std::vector<platform::Folder>> subFolders = fileSystem.SubFolders(folder, ignored);
    if (!subFolders) return;
    for (const platform::Folder& subFolder : *subFolders) {
      searchFolder(subFolder, mask, true, host);
      platform::processPendingEvents();
      if (stopSearch) break;
    }
  } catch (...) {
    // The folder above goes on with its next subfolder as if nothing had happened.
  }
}

}  // namespace search
