// The control states, the commands of both frames but the run, and the two window services
// behind the "..." button and the Help menu.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/bom_probe.h"
#include "platform/name_match.h"
#include "platform/pending_events.h"
#include "platform/win32_text.h"
#include "services/about_box.h"
#include "services/close_lock.h"
#include "services/folder_picker.h"
#include "window/main_window.h"

namespace window {
namespace {

// Hands on to the window only the files whose names match one of the masks, so that one mask
// and a list of them match by the same rule: the system's, whatever the enumeration's own
// dialect would add (matches through short names). The files of other names are never probed.
class MaskedSearch final : public search::ProbedSearchHost {
 public:
  MaskedSearch(search::ProbedSearchHost& window, const std::vector<std::wstring>& masks)
      : window_(window), masks_(masks) {}
  void onFindFOlder(const std::wstring& FolderName) override { window_.onFindFOlder(FolderName); }
  void onProbedFile(const platform::FileLocation& file, const engine::FileProbe& probe) override {
    window_.onProbedFile(file, probe);
  }
  // On the walk's thread: the masks are only read while the search runs.
  bool wantsFile(const platform::FileLocation& file) const override {
    return platform::nameMatchesAny(masks_, file.name());
  }
  void onUnreadableFolder(const std::wstring& FolderName,
                          const platform::SystemError& error) override {
    window_.onUnreadableFolder(FolderName, error);
  }

 private:
  search::ProbedSearchHost& window_;
  const std::vector<std::wstring>& masks_;
};

}  // namespace

// Explorer's "Copy as path" puts double quotes around a path, and a pasted path may bring blanks
// along; no folder name on Windows begins or ends with either.
std::wstring folderPathFrom(const std::wstring& text) {
  const auto stray = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'"'; };
  std::size_t first = 0, last = text.size();
  while (first < last && stray(text[first])) ++first;
  while (last > first && stray(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Both busy states lock the close button, shut out every command that would start another
// long operation or change the list, and enable the stop button of the running operation
// only: a stop button that stays enabled must stop what is running.
// The stop button is enabled first, so that the focus of a button being disabled can pass to
// the stop button of the operation it started.
void MainWindow::enterBusyState(State busy) {
  state_ = busy;
  services::setCloseButtonEnabled(window_, false);
  setEnabled(IDC_COMMAND3, busy == State::Searching);
  setEnabled(IDC_COMMAND7, busy == State::Processing);
  setEnabled(IDC_COMMAND2, false);
  // The folder picker is a modal box: opened from inside a search's loop, it would hold the
  // search still until it is closed. A run waits for it between two files.
  setEnabled(IDC_COMMAND1, busy == State::Processing);
  setEnabled(IDC_COMMAND4, false);
  setEnabled(IDC_COMMAND5, false);
  setEnabled(IDC_COMMAND6, false);
  setEnabled(IDC_LISTVIEW1, false);
}

void MainWindow::enterSearchState() { enterBusyState(State::Searching); }

void MainWindow::enterProcessState() { enterBusyState(State::Processing); }

void MainWindow::leaveSearchState() { leaveProcessState(); }

// The list and the idle commands are enabled before the stop buttons are disabled, so that the
// focus on a stop button can pass to the list or the folder box.
void MainWindow::leaveProcessState() {
  ShutdownBlockReasonDestroy(window_);
  services::setCloseButtonEnabled(window_, true);
  state_ = State::Idle;
  setEnabled(IDC_COMMAND2, true);
  setEnabled(IDC_COMMAND1, true);
  setEnabled(IDC_COMMAND4, true);
  updateBomButtons();
  setEnabled(IDC_LISTVIEW1, true);
  setEnabled(IDC_COMMAND3, false);
  setEnabled(IDC_COMMAND7, false);
}

void MainWindow::find() {
  const std::wstring folder = folderPathFrom(windowText(control(IDC_TEXT1)));
  std::wstring refusal;
  if (!masksUsable(refusal)) {
    // A search for no name at all finds nothing: the list is emptied as by any search, so
    // that nothing from the last one stands beside the new status. A mask with a path is
    // refused before anything is searched.
    if (refusal == kNoMask) resetList();
    setStatus(refusal);
    return;
  }
  searchFolders({folder});
}

// A mask names files within each folder searched: one that holds a path would list files
// under paths that are not theirs, and no mask at all would list nothing without saying why.
// Nothing is searched then.
bool MainWindow::masksUsable(std::wstring& refusal) const {
  const std::vector<std::wstring> masks = platform::splitMasks(windowText(control(IDC_TEXT2)));
  if (masks.empty()) {
    refusal = kNoMask;
    return false;
  }
  if (std::any_of(masks.begin(), masks.end(), platform::maskHoldsSeparator)) {
    refusal = L"Маска не может содержать \\ или /";
    return false;
  }
  return true;
}

// The folders are searched one after the other into one list, each shown in the folder box
// while it is searched, the last one staying there.
void MainWindow::searchFolders(const std::vector<std::wstring>& folders) {
  const std::vector<std::wstring> masks = platform::splitMasks(windowText(control(IDC_TEXT2)));
  enterSearchState();
  resetList();
  setStatus(L"Поиск...");
  const bool includeSubfolders =
      SendMessageW(control(IDC_CHECK1), BM_GETCHECK, 0, 0) != BST_UNCHECKED;
  // One mask goes to the folder enumeration itself; for several it lists every name.
  const std::wstring enumerated = masks.size() == 1 ? masks.front() : std::wstring(L"*");
  lastSearch_ = SearchSummary{};
  stopSearch_ = false;
  onlineOnly_ = 0;
  {
    BatchedUpdates batch(*this);
    MaskedSearch host(*this, masks);
    for (const std::wstring& folder : folders) {
      if (stopSearch_) break;
      if (folders.size() > 1) SetWindowTextW(control(IDC_TEXT1), folder.c_str());
      searchStart_ = nullptr;
      const search::SearchResult result =
          search::searchAndProbe(platform::sharedFileSystem(), folder, enumerated,
                                 includeSubfolders, host, {&stopSearch_, &pumpPendingMessages});
      if (result.failure) {
        // What is listed stays, and the status says that it is not all; no folder after it is
        // searched.
        lastSearch_.searched = true;
        lastSearch_.failed = true;
        lastSearch_.outOfMemory = result.failure->outOfMemory;
        break;
      }
      if (result.found) {
        lastSearch_.searched = true;
      } else if (lastSearch_.missing.empty()) {
        lastSearch_.missing = folder;
      }
    }
  }
  searchStart_ = nullptr;
  lastFolder_ = {};
  lastSearch_.onlineOnly = onlineOnly_;
  setStatus(searchStatus());
  leaveSearchState();
  closeIfAsked();
}

// What the last search found, counted from the list as it stands: the files listed, whether
// the search found them or they were added after it.
std::wstring MainWindow::searchStatus() const {
  if (!lastSearch_.searched) {
    return lastSearch_.missing.empty() ? L"Не указан путь поиска"
                                       : L"Не найдена папка " + lastSearch_.missing;
  }
  std::wstring text = L"Найдено " + std::to_wstring(list_.fileCount()) + L" файла(ов)";
  if (lastSearch_.failed) {
    text = (lastSearch_.outOfMemory ? L"Поиск прерван: недостаточно памяти. "
                                    : L"Поиск прерван из-за ошибки. ") +
           text;
  }
  if (list_.folderRowCount() > 0) {
    text += L", недоступных папок: " + std::to_wstring(list_.folderRowCount());
  }
  // Files kept online only were never opened, so as not to download them.
  if (lastSearch_.onlineOnly > 0) {
    text += L", пропущено файлов только в облаке: " + std::to_wstring(lastSearch_.onlineOnly);
  }
  return text;
}

void MainWindow::onFindFOlder(const std::wstring& FolderName) {
  // The walk names its start folder first.
  if (searchStart_ == nullptr) searchStart_ = std::make_shared<const std::wstring>(FolderName);
  setStatus(L"Поиск в " + FolderName);
}

void MainWindow::stopSearchClick() {
  stopSearch_ = true;
  setEnabled(IDC_COMMAND3, false);
}

void MainWindow::clearList() {
  resetList();
  setStatus(L"Список очищен");
}

// Both boxes are modal: a run waits between two files until they close.
void MainWindow::pickFolder() {
  holdRun();
  std::wstring path;
  if (services::browseForFolder(path, window_)) SetWindowTextW(control(IDC_TEXT1), path.c_str());
  releaseRun();
}

void MainWindow::showAbout() {
  holdRun();
  services::showAboutBox(window_);
  releaseRun();
}

}  // namespace window
