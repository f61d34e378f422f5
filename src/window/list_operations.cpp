// How entries enter and leave the candidate list outside the processing run: offered files,
// the Delete and Ctrl+A keys, and files dropped onto the list.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "engine/bom_probe.h"
#include "platform/file_system.h"
#include "platform/pending_events.h"
#include "platform/win32_text.h"
#include "window/bom_routines.h"
#include "window/main_window.h"

namespace window {
namespace {

constexpr WORD kKeyDelete = 46;
constexpr WORD kKeyA = 65;
constexpr int kShift = 1;
constexpr int kCtrl = 2;
constexpr int kAlt = 4;

int shiftState() {
  int state = 0;
  if (GetKeyState(VK_SHIFT) & 0x8000) state |= kShift;
  if (GetKeyState(VK_CONTROL) & 0x8000) state |= kCtrl;
  if (GetKeyState(VK_MENU) & 0x8000) state |= kAlt;
  return state;
}

bool isPushButton(HWND control) {
  wchar_t className[16] = {};
  GetClassNameW(control, className, 16);
  if (lstrcmpiW(className, L"Button") != 0) return false;
  const LONG_PTR type = GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

BOOL CALLBACK collectPushButton(HWND child, LPARAM found) {
  if (isPushButton(child)) reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
  return TRUE;
}

}  // namespace

void MainWindow::onFindFile(const std::wstring& FileName) {
  if (!engine::hasFileBOM(platform::sharedFileSystem(), platform::FileLocation(FileName))) return;
  if (!list_.add(FileName, FileName)) return;  // already listed: the entry stays as it is
  list_.ensureVisible(list_.Count());
}

void MainWindow::onProbedFile(const platform::FileLocation& file, const engine::FileProbe& probe) {
  if (probe.error && probe.error->onlineOnly) ++onlineOnly_;
  if (probe.error || !engine::isBOM(probe.bytes)) return;
  if (list_.contains(file.path)) return;  // already listed: the entry stays as it is
  std::unique_ptr<CandidateModel::Found> found;
  if (file.folder != nullptr) {
    if (file.folder != lastFolder_.handle) {
      lastFolder_.handle = file.folder;
      lastFolder_.listed = listedFolder(file);
    }
    if (lastFolder_.listed != nullptr) {
      found = std::make_unique<CandidateModel::Found>();
      found->folder = lastFolder_.listed;
      found->nameLength = file.path.size() - file.nameStart;
      found->state = probe.state;
    }
  }
  // A file whose folder cannot be told again is listed by its path, as a dropped one is.
  if (!list_.add(file.path, file.path, std::move(found))) return;
  list_.ensureVisible(list_.Count());
}

// How a run reaches the file's folder again: from the start folder of the search, one
// subfolder after the other, to a folder of the identity it has now.
std::shared_ptr<const CandidateModel::ListedFolder> MainWindow::listedFolder(
    const platform::FileLocation& file) const {
  std::wstring path = file.path.substr(0, file.nameStart);
  while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  platform::SystemError error;
  const std::optional<platform::FileIdentity> identity =
      platform::sharedFileSystem().FolderIdentity(platform::Folder(path, file.folder), error);
  if (!identity) return nullptr;
  auto listed = std::make_shared<CandidateModel::ListedFolder>();
  listed->identity = *identity;
  const std::wstring* start = searchStart_.get();
  if (start != nullptr && path.compare(0, start->size(), *start) == 0 &&
      (path.size() == start->size() || path[start->size()] == L'\\' ||
       (!start->empty() && start->back() == L'\\'))) {
    listed->start = searchStart_;
    std::size_t at = start->size();
    while (at < path.size()) {
      while (at < path.size() && path[at] == L'\\') ++at;
      const std::size_t end = std::min(path.find(L'\\', at), path.size());
      if (end > at) listed->names.push_back(path.substr(at, end - at));
      at = end;
    }
  } else {
    listed->start = std::make_shared<const std::wstring>(path);
  }
  return listed;
}

void MainWindow::onUnreadableFolder(const std::wstring& FolderName,
                                    const platform::SystemError& error) {
  if (!list_.addFolderRow(FolderName, L"Папка недоступна! " + FolderName)) return;
  const int position = list_.Count();
  list_.setForeColor(position, kFailedColor);
  list_.setReason(position, platform::wideFromUtf8(error.message));
  list_.ensureVisible(position);
}

void MainWindow::suspendButtons(bool restore) {
  std::vector<HWND> buttons;
  EnumChildWindows(window_, collectPushButton, reinterpret_cast<LPARAM>(&buttons));
  for (HWND button : buttons) {
    if (!IsWindow(button)) continue;
    if (restore) {
      EnableWindow(button, tags_[button] == L"True" ? TRUE : FALSE);
    } else {
      tags_[button] = IsWindowEnabled(button) ? L"True" : L"False";
      EnableWindow(button, FALSE);
    }
    platform::processPendingEvents();
  }
}

bool MainWindow::listTakesInput() const {
  // Posted keys, clicks and drops reach a disabled window all the same; and while a walk over
  // the list runs, the list's own keys would change the selection under it.
  return activeWalks_ == 0 && IsWindowEnabled(list_.handle()) && enabled(IDC_FRAME2);
}

void MainWindow::onListKeyDown(WORD key) {
  if (!listTakesInput()) return;
  if (key == kKeyDelete) {
    deleteSelectedEntries();
  } else if (key == kKeyA && shiftState() == kCtrl) {
    selectAllEntries();
  }
}

void MainWindow::deleteSelectedEntries() {
  if (deleteWalkRunning_) return;
  deleteWalkRunning_ = true;
  HWND focus = GetFocus();
  WalkScope walk(*this);
  BatchedUpdates batch(*this);
  int position = 1;
  suspendButtons(false);
  setEnabled(IDC_FRAME1, false);
  setEnabled(IDC_FRAME2, false);
  while (position <= list_.Count()) {
    platform::processPendingEvents();
    bool selected = false;
    if (list_.selected(position, selected) && selected) {
      list_.removeAt(position);
    } else {
      ++position;
    }
  }
  suspendButtons(true);
  setEnabled(IDC_FRAME1, true);
  setEnabled(IDC_FRAME2, true);
  updateBomButtons();
  // The frames took the focus with them; it goes back where the Delete key was pressed.
  if (focus == nullptr || !IsWindow(focus) || !IsWindowEnabled(focus)) {
    focus = focusSuccessor(nullptr);
  }
  if (focus != nullptr) SetFocus(focus);
  deleteWalkRunning_ = false;
}

void MainWindow::selectAllEntries() {
  WalkScope walk(*this);
  BatchedUpdates batch(*this);
  const int count = list_.Count();
  for (int position = 1; position <= count; ++position) {
    platform::processPendingEvents();
    list_.setSelected(position, true);  // a position that vanished meanwhile is skipped
  }
}

void MainWindow::onDropFiles(HDROP drop) {
  // The paths are read out at once, so that the drop's memory is released before the walk
  // lets other handlers run.
  std::vector<std::wstring> paths;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring path(length + 1u, L'\0');
    DragQueryFileW(drop, i, path.data(), length + 1);
    path.resize(length);
    paths.push_back(std::move(path));
  }
  DragFinish(drop);
  if (!listTakesInput()) return;
  addGivenFiles(paths);
}

MainWindow::Unlisted MainWindow::addGivenFiles(const std::vector<std::wstring>& paths) {
  Unlisted unlisted;
  WalkScope walk(*this);
  BatchedUpdates batch(*this);
  for (const std::wstring& path : paths) {
    platform::processPendingEvents();
    const int before = list_.Count();
    onFindFile(path);
    if (list_.Count() != before || list_.contains(path)) continue;
    (getFileBOM(path).error ? unlisted.unreadable : unlisted.unmarked).push_back(path);
  }
  updateBomButtons();
  return unlisted;
}

}  // namespace window
