/*
 * Words the outcome of a repair for the status bar and runs that repair before any paths are
 * opened. repairThenOpen puts the paths aside, disables controls and creates repair_; while that
 * object exists, onRepairProgress shows how far it is. onRepairDone takes the reports, ends the
 * repair state, shows the outcome and then opens the paths, unless a close is pending.
 */
#include "window/repair_status.h"

#include "platform/file_system.h"
#include "services/close_lock.h"
#include "window/main_window.h"

namespace window {

std::wstring repairStatus(const std::vector<engine::RepairReport>& reports) {
  using Outcome = engine::RepairReport::Outcome;
  std::size_t repaired = 0;
  // Points into the caller's reports, which outlive this call, so no path is copied.
  std::vector<const std::wstring*> unrepaired;
  for (const engine::RepairReport& report : reports) {
    if (report.outcome == Outcome::Finished || report.outcome == Outcome::PutBack) {
      ++repaired;
    } else {
      unrepaired.push_back(&report.path);
    }
  }
  std::wstring text;
  if (repaired != 0) {
    text =
        L"Восстановлено после прерванной обработки: " + std::to_wstring(repaired) + L" файла(ов)";
  }
  if (!unrepaired.empty()) {
    // The byte ranges are bomcut-cli --repair's to tell; a status bar has room for a name.
    if (!text.empty()) text += L". ";
    text += L"Не удалось восстановить " + std::to_wstring(unrepaired.size()) + L" файла(ов): " +
            *unrepaired.front();
    if (unrepaired.size() > 1) text += L" …";
  }
  return text;
}

void MainWindow::showRepairs(const std::vector<engine::RepairReport>& reports) {
  const std::wstring text = repairStatus(reports);
  if (!text.empty()) setStatus(text);
}

}  // namespace window

namespace window {

void MainWindow::repairThenOpen(std::vector<std::wstring> paths) {
  if (window_ == nullptr) return;
  pathsAfterRepair_ = std::move(paths);
  state_ = State::Repairing;
  services::setCloseButtonEnabled(window_, false);
  setEnabled(IDC_COMMAND2, false);
  setEnabled(IDC_COMMAND4, false);
  setEnabled(IDC_COMMAND5, false);
  setEnabled(IDC_COMMAND6, false);
  setEnabled(IDC_LISTVIEW1, false);
  repair_ = std::make_unique<RepairAtStart>(platform::sharedFileSystem(), window_, kRepairDone);
  SetTimer(window_, kRepairTimer, kRefreshMilliseconds, nullptr);
}

void MainWindow::onRepairProgress() {
  // A timer message already queued when KillTimer runs can still arrive after repair_ is reset.
  if (repair_ == nullptr) return;
  const RepairAtStart::Progress progress = repair_->progress();
  // Nothing is said while there is nothing to repair: most starts find no record.
  if (progress.path.empty()) return;
  setStatus(L"Восстановление после прерванной обработки: " + std::to_wstring(progress.percent) +
                L"%, " + progress.path,
            progress.path);
}

void MainWindow::onRepairDone() {
  if (repair_ == nullptr) return;
  KillTimer(window_, kRepairTimer);
  const std::vector<engine::RepairReport> reports = repair_->takeReports();
  repair_.reset();
  leaveProcessState();
  // showRepairs leaves the bar alone when there is nothing to tell, so the last progress text has
  // to be cleared here.
  setStatus(L"");
  showRepairs(reports);
  // Kept for onOpenPaths, which puts it before its own result; with no paths to open it is dropped
  // below.
  startRepairs_ = repairStatus(reports);
  if (closePending_) {
    closeIfAsked();
    return;
  }
  if (pathsAfterRepair_.empty()) startRepairs_.clear();
  openPaths(std::move(pathsAfterRepair_));
  pathsAfterRepair_.clear();
}

}  // namespace window
