/*
 * Sorts repair reports into repaired and not, and builds one status line from up to two sentences,
 * each left out when its count is zero, before the window shows it.
 */
#include "window/repair_status.h"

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
  // With nothing to tell, the text already in the status bar stays.
  if (!text.empty()) setStatus(text);
}

}  // namespace window
