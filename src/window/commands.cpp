// The control states, the commands of both frames, the processing run, and the two window
// services behind the "..." button and the Help menu.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/bom_probe.h"
#include "engine/range_deletion.h"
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
  // The folder picker is a modal box: opened from inside the loop, it would hold the loop still
  // until it is closed.
  setEnabled(IDC_COMMAND1, false);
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
    setStatus(refusal);
    return;
  }
  searchFolders({folder});
}

// A mask names files within each folder searched: one that holds a path would list files
// under paths that are not theirs, and no mask at all would list nothing without saying why.
// Nothing is searched then and the list stays as it is.
bool MainWindow::masksUsable(std::wstring& refusal) const {
  const std::vector<std::wstring> masks = platform::splitMasks(windowText(control(IDC_TEXT2)));
  if (masks.empty()) {
    refusal = L"Не указана маска файлов";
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
  bool searched = false;
  std::wstring missing;
  stopSearch_ = false;
  unreadableFolders_ = 0;
  onlineOnly_ = 0;
  {
    BatchedUpdates batch(*this);
    MaskedSearch host(*this, masks);
    for (const std::wstring& folder : folders) {
      if (stopSearch_) break;
      if (folders.size() > 1) SetWindowTextW(control(IDC_TEXT1), folder.c_str());
      if (search::searchAndProbe(platform::sharedFileSystem(), folder, enumerated,
                                 includeSubfolders, host, {&stopSearch_, &pumpPendingMessages})) {
        searched = true;
      } else if (missing.empty()) {
        missing = folder;
      }
    }
  }
  // Files kept online only were never opened, so as not to download them.
  const std::size_t onlineOnly = onlineOnly_;
  const std::wstring passedOver =
      onlineOnly > 0 ? L", пропущено файлов только в облаке: " + std::to_wstring(onlineOnly)
                     : std::wstring();
  if (searched && unreadableFolders_ > 0) {
    setStatus(L"Найдено " + std::to_wstring(list_.Count() - unreadableFolders_) +
              L" файла(ов), недоступных папок: " + std::to_wstring(unreadableFolders_) +
              passedOver);
  } else if (searched) {
    setStatus(L"Найдено " + std::to_wstring(list_.Count()) + L" файла(ов)" + passedOver);
  } else if (missing.empty()) {
    setStatus(L"Не указан путь поиска");
  } else {
    setStatus(L"Не найдена папка " + missing);
  }
  leaveSearchState();
  closeIfAsked();
}

void MainWindow::onFindFOlder(const std::wstring& FolderName) {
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

void MainWindow::stopProcessingClick() {
  processing = false;
  setEnabled(IDC_COMMAND7, false);
}

void MainWindow::removeBomRun() {
  if (list_.Count() == 0) return;
  processing = true;
  enterProcessState();
  {
    BatchedUpdates batch(*this);
    int position = 1;
    while (position <= list_.Count()) {
      platform::processPendingEvents();
      std::wstring key;
      if (!list_.key(position, key)) break;
      std::wstring whyNot;
      if (list_.isFolderRow(position)) {
        ++position;  // a folder that could not be searched holds nothing to process
      } else if (removeBomOf(position, key, whyNot)) {
        setStatus(L"Обработан файл " + key);
        list_.removeAt(position);
      } else {
        // Built from the key, never from the shown text, so the prefix is never doubled.
        list_.setText(position, L"Ошибка обработки! " + key);
        list_.setForeColor(position, kFailedColor);
        list_.setReason(position, whyNot);
        ++position;
      }
      if (!processing) position = list_.Count() + 1;
    }
  }
  processing = false;
  leaveProcessState();
  int unprocessed = 0;
  for (int position = 1; position <= list_.Count(); ++position) {
    if (!list_.isFolderRow(position)) ++unprocessed;
  }
  if (unprocessed != 0) {
    setStatus(L"Необработано " + std::to_wstring(unprocessed) + L" файлов(а)");
  } else {
    setStatus(L"Все файлы успешно обработаны");
  }
  closeIfAsked();
}

// A file found in a walk is rewritten only through the folder it was found in, only if it is
// still the very file the search listed, as it stood then, and never through a link: whatever
// was renamed, replaced or swapped for a link since, nothing outside what was found is touched.
bool MainWindow::removeBomOf(int position, const std::wstring& key, std::wstring& whyNot) {
  const CandidateModel::Found* found = list_.found(position);
  engine::StripOptions options;
  // Each step is recorded first, so that the next start finishes a file that a kill or a
  // crash left half shifted.
  options.keepRecord = true;
  if (found == nullptr) return removeBomByPath(key, options, whyNot);
  options.links = platform::LinkPolicy::Refuse;
  options.expected = found->state;
  // The window stays responsive during a long file, and its end-of-session handler can run
  // inside the rewrite to finish it.
  options.betweenSteps = pumpPendingMessages;
  const engine::StripResult strip =
      engine::stripFileBOM(platform::sharedFileSystem(),
                           platform::FileLocation(key, found->folder, found->nameLength), options);
  switch (strip.outcome) {
    case engine::StripOutcome::Stripped:
      return true;
    case engine::StripOutcome::NotMarked:
      whyNot = platform::wideFromUtf8(engine::kNoMarkReason);
      return false;
    case engine::StripOutcome::Failed:
      break;
  }
  if (strip.error.message == engine::kChangedSinceFound) {
    whyNot = L"Файл изменён или заменён после поиска";
  } else if (strip.error.isLink) {
    whyNot = L"Файл или его папка перемещены или заменены ссылкой после поиска";
  } else {
    whyNot = platform::wideFromUtf8(strip.error.message);
  }
  return false;
}

// A dropped or given file is probed once more by its path, as the list may be old.
bool MainWindow::removeBomByPath(const std::wstring& key, engine::StripOptions options,
                                 std::wstring& whyNot) {
  const engine::FileBomResult probe = engine::getFileBOM(key);
  if (probe.error) {
    whyNot = platform::wideFromUtf8(probe.error->description);
    return false;
  }
  if (!engine::isBOM(probe.bytes)) {
    whyNot = platform::wideFromUtf8(engine::kNoMarkReason);
    return false;
  }
  options.betweenSteps = platform::processPendingEvents;
  const engine::StripResult strip = engine::stripFileBOM(key, options);
  switch (strip.outcome) {
    case engine::StripOutcome::Stripped:
      return true;
    case engine::StripOutcome::NotMarked:
      whyNot = platform::wideFromUtf8(engine::kNoMarkReason);
      return false;
    case engine::StripOutcome::Failed:
      break;
  }
  whyNot = platform::wideFromUtf8(strip.error.message);
  return false;
}

// A logoff or shutdown in the middle of a run would end the program inside a file being
// shifted; the run asks the system to wait, and names itself to the user who is logging off.
bool MainWindow::onQueryEndSession() {
  if (state_ != State::Processing) return true;
  ShutdownBlockReasonCreate(window_, L"Идёт удаление BOM из файлов");
  return false;
}

// The session ends all the same (the user chose to end it): the run stops after the file in
// hand. This handler runs inside that file's copy loop, and the program may be ended as soon
// as it returns, so the file is finished before it does.
void MainWindow::onEndSession(bool ending) {
  if (!ending || state_ != State::Processing) return;
  processing = false;
  setEnabled(IDC_COMMAND7, false);
  engine::finishRunningDeletion();
}

void MainWindow::pickFolder() {
  // The dialog holds whatever loop is running: the window shows its latest state meanwhile.
  refreshBusyView(this);
  std::wstring path;
  if (services::browseForFolder(path, window_)) SetWindowTextW(control(IDC_TEXT1), path.c_str());
}

// While a loop runs beneath, the box is shown aside, so that the loop goes on meanwhile.
void MainWindow::showAbout() {
  refreshBusyView(this);
  if (aboutAside_.open() || state_ != State::Idle || activeWalks_ > 0) {
    aboutAside_.show(window_);
  } else {
    services::showAboutBox(window_);
  }
}

}  // namespace window
