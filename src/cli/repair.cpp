/*
 * Has the engine repair interrupted rewrites and turns each report into a message, folding them
 * all into one result for the caller. Rewrites finished or put back count as success and are
 * silent when quiet is set; those kept or failed are always told, with the engine's detail.
 */
#include "cli/repair.h"

#include "cli/console.h"
#include "engine/repair.h"

#ifdef _WIN32
#include "platform/win32_text.h"
#endif

namespace cli {
namespace {

std::string shown(const platform::PathString& path) {
#ifdef _WIN32
  return platform::utf8FromWide(path);
#else
  return path;
#endif
}

}  // namespace

bool repairFirst(platform::FileSystemObject& fileSystem,
                 const std::vector<platform::PathString>& only, bool quiet) {
  // Stays true when there is nothing to report. One kept or failed rewrite makes it false for
  // good, yet the loop goes on so that the remaining reports are still told.
  bool whole = true;
  for (const engine::RepairReport& report : engine::repairInterrupted(fileSystem, only)) {
    using Outcome = engine::RepairReport::Outcome;
    switch (report.outcome) {
      case Outcome::Finished:
        if (!quiet)
          writeErr("bomcut-cli: " + shown(report.path) + ": interrupted rewrite finished\n");
        break;
      case Outcome::PutBack:
        if (!quiet)
          writeErr("bomcut-cli: " + shown(report.path) + ": interrupted rewrite put back\n");
        break;
      case Outcome::Kept:
        whole = false;
        writeErr("bomcut-cli: " + shown(report.path) +
                 ": interrupted rewrite not repaired, its record is kept: " + report.detail + "\n");
        break;
      case Outcome::Failed:
        whole = false;
        writeErr("bomcut-cli: " + shown(report.path) + ": interrupted rewrite: " + report.detail +
                 "\n");
        break;
    }
  }
  return whole;
}

}  // namespace cli
