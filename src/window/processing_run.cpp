// The processing run behind "Убрать BOM": the files are stripped on a thread of their own, one
// at a time and in list order, and each answer changes the list on the window's thread, so
// that the window never waits inside a file and nothing runs inside another handler.
#include <string>

#include "platform/file_system.h"
#include "window/main_window.h"
#include "window/run_worker.h"

namespace window {

void MainWindow::removeBomRun() {
  // Rows that stand for folders hold nothing to process: a list of them alone starts nothing.
  if (list_.fileCount() == 0) return;
  processing = true;
  enterProcessState();
  list_.deferView(true);
  statusDeferred_ = true;
  SetTimer(window_, kRefreshTimer, kRefreshMilliseconds, nullptr);
  run_ = Run{};
  run_.worker = std::make_unique<RunWorker>(platform::sharedFileSystem(), window_, kRunFileDone);
  handNextFile();
}

// Hands the file at the run's position to the worker, or ends the run when it is over or was
// stopped. A box or a menu that is open holds the run here, between two files, until it closes.
void MainWindow::handNextFile() {
  while (processing && run_.position <= list_.Count() && list_.isFolderRow(run_.position)) {
    ++run_.position;
  }
  if (!processing || run_.position > list_.Count()) {
    endRun();
    return;
  }
  if (holds_ > 0) return;
  ListedFile file;
  list_.key(run_.position, file.key);
  if (const CandidateModel::Found* found = list_.found(run_.position)) {
    file.folder = found->folder;
    file.nameLength = found->nameLength;
    file.state = found->state;
  }
  run_.fileInHand = true;
  run_.worker->hand(std::move(file));
}

void MainWindow::onRunFileDone() {
  if (state_ != State::Processing || !run_.fileInHand) return;  // taken already
  std::optional<StripAnswer> answer = run_.worker->take();
  if (!answer) return;
  run_.fileInHand = false;
  const int position = run_.position;
  std::wstring key;
  list_.key(position, key);
  if (answer->stripped) {
    setStatus(L"Обработан файл " + key);
    list_.removeAt(position);
    ++run_.stripped;
  } else {
    // Built from the key, never from the shown text, so the prefix is never doubled.
    list_.setText(position, L"Ошибка обработки! " + key);
    list_.setForeColor(position, kFailedColor);
    list_.setReason(position, answer->whyNot);
    ++run_.position;
  }
  handNextFile();
}

void MainWindow::endRun() {
  KillTimer(window_, kRefreshTimer);
  run_.worker.reset();
  processing = false;
  list_.deferView(false);
  statusDeferred_ = false;
  leaveProcessState();
  setStatus(runStatus(run_.stripped, list_.fileCount(), list_.folderRowCount()));
  showStatus();
  closeIfAsked();
}

// What the run did and what it left: never that all went well while rows stay in the list.
std::wstring runStatus(int stripped, int unprocessed, int folderRows) {
  const std::wstring folders =
      folderRows > 0 ? L", недоступных папок: " + std::to_wstring(folderRows) : std::wstring();
  if (unprocessed > 0) {
    return L"Необработано " + std::to_wstring(unprocessed) + L" файлов(а)" + folders;
  }
  if (folderRows > 0) return L"Обработано " + std::to_wstring(stripped) + L" файла(ов)" + folders;
  return L"Все файлы успешно обработаны";
}

void MainWindow::stopProcessingClick() {
  processing = false;
  setEnabled(IDC_COMMAND7, false);
}

void MainWindow::holdRun() {
  ++holds_;
  // What the window shows while the box or the menu is open is what has been done so far.
  refreshBusyView(this);
}

void MainWindow::releaseRun() {
  if (holds_ == 0 || --holds_ > 0) return;
  if (openPathsHeld_) {
    openPathsHeld_ = false;
    PostMessageW(window_, kOpenPaths, 0, 0);
  }
  if (state_ == State::Processing && !run_.fileInHand) handNextFile();
}

// A logoff or shutdown in the middle of a run would end the program inside a file being
// shifted; the run asks the system to wait, and names itself to the user who is logging off.
bool MainWindow::onQueryEndSession() {
  if (state_ == State::Repairing) {
    ShutdownBlockReasonCreate(window_, L"Идёт восстановление файла после прерванной обработки");
    return false;
  }
  if (state_ != State::Processing) return true;
  ShutdownBlockReasonCreate(window_, L"Идёт удаление BOM из файлов");
  return false;
}

// The session ends all the same (the user chose to end it), and the program may be ended as
// soon as this returns: the run stops after the file in hand, which is finished first.
void MainWindow::onEndSession(bool ending) {
  if (ending && state_ == State::Repairing && repair_ != nullptr) repair_->wait();
  if (!ending || state_ != State::Processing) return;
  stopProcessingClick();
  if (run_.fileInHand) {
    run_.worker->waitForAnswer();
    onRunFileDone();
  } else {
    handNextFile();
  }
}

}  // namespace window
