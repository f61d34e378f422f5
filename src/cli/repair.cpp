/*
 * Has the engine repair interrupted rewrites, then turns each report into a message on standard
 * error and all of them into one result. The run calls it before it opens any file of its own
 * work; only with --repair does the result decide the exit code.
 */
#include "cli/repair.h"

#include "cli/console.h"
#include "cli/messages.h"
#include "engine/repair.h"

#ifdef _WIN32
#include "platform/win32_text.h"
#endif

namespace cli {
namespace {

// On Windows the path is wide and has to become UTF-8 before it can join a message.
std::string shown(const platform::PathString& path) {
#ifdef _WIN32
  return shownName(platform::utf8FromWide(path), Stream::Err);
#else
  return shownName(path, Stream::Err);
#endif
}

}  // namespace

bool repairFirst(platform::FileSystemObject& fileSystem,
                 const std::vector<platform::PathString>& only, bool quiet, bool asked) {
  // Starts true and is only ever cleared, so one bad report among many decides the result, and no
  // reports at all count as success.
  bool whole = true;
  int keptElsewhere = 0;
  for (const engine::RepairReport& report : engine::repairInterrupted(fileSystem, only)) {
    using Outcome = engine::RepairReport::Outcome;
    switch (report.outcome) {
      case Outcome::Finished:
        if (!quiet)
          writeErr("bomcut-cli: " + shown(report.path) + ": " + tr("interrupted rewrite finished") +
                   "\n");
        break;
      case Outcome::PutBack:
        if (!quiet)
          writeErr("bomcut-cli: " + shown(report.path) + ": " + tr("interrupted rewrite put back") +
                   "\n");
        break;
      case Outcome::Kept:
        // Cleared before the branch on asked, so the result is false even where quiet drops the
        // message.
        whole = false;
        // A run that was asked for other work says once that records are kept: the files
        // they are of are never rewritten until they are let go, and --repair says why.
        if (!asked) {
          ++keptElsewhere;
          break;
        }
        // Reached only when asked, and then quiet does not silence it.
        writeErr("bomcut-cli: " + shown(report.path) + ": " +
                 trf("interrupted rewrite not repaired, its record is kept: %s",
                     {translated(report.detail)}) +
                 "\nbomcut-cli: " + shown(report.path) + ": " +
                 trf("the record is %s; remove it to let the rewrite go", {shown(report.record)}) +
                 "\n");
        break;
      case Outcome::Failed:
        whole = false;
        writeErr("bomcut-cli: " + shown(report.path) + ": " +
                 trf("interrupted rewrite: %s", {translated(report.detail)}) + "\n");
        break;
    }
  }
  // The count stays 0 when asked, since each record was then explained above; three kept otherwise
  // give one line saying 3.
  if (keptElsewhere > 0 && !quiet) {
    writeErr("bomcut-cli: " +
             trf("%s interrupted rewrite(s) could not be repaired and keep their records; "
                 "bomcut-cli --repair says why",
                 {std::to_string(keptElsewhere)}) +
             "\n");
  }
  return whole;
}

}  // namespace cli
