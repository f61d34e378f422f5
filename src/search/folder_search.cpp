#include "search/folder_search.h"

#include "platform/pending_events.h"

namespace search {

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
      for (;;) {
        const platform::PathString name = entries->name();
        // The listing mostly knows already; one question less per entry counts in big trees.
        const std::optional<bool> listedAsFile = entries->isFile();
        // Taken before the entry is handled, so the last entry is handled in full.
        const bool more = entries->FindNext();
        platform::processPendingEvents();
        const platform::PathString fullPath = fileSystem.BuildPath(folder.Path(), name);
        if (listedAsFile ? *listedAsFile : fileSystem.FileExists(fullPath)) host.onFindFile(fullPath);
        if (stopSearch) return;
        if (!more) break;
      }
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
