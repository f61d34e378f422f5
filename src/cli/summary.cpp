/*
 * Builds the closing line of a run clause by clause: the main count, the masks, the failures, then
 * the files left alone. Each clause is formatted before it is appended, so a percent sign in a
 * mask is not read as a placeholder.
 */
#include "cli/summary.h"

#include "cli/console.h"
#include "cli/messages.h"

namespace cli {
std::string count(long number, const char* one, const char* many) {
  return trf(number == 1 ? one : many, {std::to_string(number)});
}

std::string summaryLine(const Options& options, const RunCounts& counts,
                        const std::vector<platform::PathString>& masks, bool searchedFolders,
                        long onlineOnly) {
  std::string line;
  // Without check, changed files are counted whatever the other options say; under check,
  // editorconfig is tested before add and wins if both are set.
  if (!options.check) {
    line = count(counts.changed, "%s file changed", "%s files changed");
  } else if (options.editorconfig) {
    line = count(counts.found, "%s file does not match their .editorconfig",
                 "%s files do not match their .editorconfig");
  } else if (options.add) {
    line = count(counts.found, "%s file lacks the mark", "%s files lack the mark");
  } else {
    line = count(counts.found, "%s file carries the mark", "%s files carry the mark");
  }
  if (searchedFolders) {
    line += " (";
    // Masks *.cpp and *.h come out as "(*.cpp, *.h)".
    for (std::size_t i = 0; i < masks.size(); ++i) line += (i > 0 ? ", " : "") + utf8(masks[i]);
    line += ")";
  }
  // Shown even at zero, unlike the counts after it.
  line += trf(", %s failed", {std::to_string(counts.failed)});
  if (counts.wide > 0) {
    line += count(counts.wide, ", %s begins with a UTF-16 or UTF-32 mark",
                  ", %s begin with a UTF-16 or UTF-32 mark");
  }
  if (counts.notText > 0) line += trf(", %s not UTF-8 text", {std::to_string(counts.notText)});
  if (onlineOnly > 0) {
    line += count(onlineOnly, ", %s file kept online only passed over",
                  ", %s files kept online only passed over");
  }
  return line + "\n";
}

}  // namespace cli
