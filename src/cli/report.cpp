#include "cli/report.h"

#include <string>

#include "cli/console.h"
#include "cli/messages.h"
#include "engine/bom_probe.h"

namespace cli {

void Reporter::report(const Task& task) {
  auto unchanged = [&](const std::string& why) {
    if (options_.verbose && !why.empty()) {
      writeErr(shownName(utf8(task.shown), Stream::Err) + ": " +
               trf("unchanged: %s", {translated(why)}) + "\n");
    }
  };
  // A duplicate prints the outcome of the task that has its file, under its own path, when it
  // comes first; the later paths of a file print nothing.
  const Task* handledBy = &task;
  if (task.outcome == Outcome::Duplicate) handledBy = claims_.owner(task.identity);
  if (task.identified && claims_.reported(task.identity)) return unchanged("reached before");
  if (handledBy == nullptr) return;
  const Task& handled = *handledBy;
  const char end = options_.nullSeparated ? '\0' : '\n';
  // A NUL-separated list is for programs, and stays byte for byte what the file system has.
  const auto shownOut = [&] {
    return options_.nullSeparated ? utf8(task.shown) : shownName(utf8(task.shown), Stream::Out);
  };
  if (handled.wideMark != nullptr) ++counts_.wide;
  switch (handled.outcome.load()) {
    case Outcome::NotText:
      ++counts_.seen;
      if (handled.wideMark == nullptr) ++counts_.notText;
      if (!options_.quiet) {
        writeErr("bomcut-cli: " + shownName(utf8(task.shown), Stream::Err) + ": " +
                 (handled.wideMark != nullptr
                      ? trf("not UTF-8 text (it begins with a %s mark)", {handled.wideMark})
                      : translated(engine::kNotUtf8Text)) +
                 "\n");
      }
      break;
    case Outcome::Skipped:
      unchanged(handled.reason);
      break;
    case Outcome::Changed:
      ++counts_.seen;
      ++counts_.changed;
      if (!options_.quiet) writeOut(shownOut() + end);
      break;
    case Outcome::Marked:
      ++counts_.seen;
      ++counts_.found;
      // A NUL-separated record is the name alone, for xargs -0; the reason is for a person.
      if (!options_.quiet) {
        writeOut(shownOut() +
                 (handled.reason.empty() || options_.nullSeparated
                      ? ""
                      : ": " + translated(handled.reason)) +
                 end);
      }
      if (options_.nullSeparated && options_.verbose && !handled.reason.empty()) {
        writeErr(shownName(utf8(task.shown), Stream::Err) + ": " + translated(handled.reason) +
                 "\n");
      }
      break;
    case Outcome::Failed:
      ++counts_.seen;
      ++counts_.failed;
      writeErr("bomcut-cli: " + shownName(utf8(task.shown), Stream::Err) + ": " +
               translated(handled.reason) + "\n");
      break;
    case Outcome::Unmarked:
      ++counts_.seen;
      unchanged(handled.reason);
      break;
    default:
      break;
  }
}

}  // namespace cli
