/*
 * Words the run's totals as one line of text; it prints and counts nothing itself, so the totals
 * must be final when it is called.
 */
#include "cli/summary.h"

#include "cli/console.h"

namespace cli {
std::string count(long number, const char* one, const char* many) {
  // Zero takes the plural: "0 files".
  return std::to_string(number) + " " + (number == 1 ? one : many);
}

std::string summaryLine(const Options& options, const RunCounts& counts,
                        const std::vector<platform::PathString>& masks, bool searchedFolders,
                        long onlineOnly) {
  std::string line;
  if (!options.check) {
    line = count(counts.changed, "file", "files") + " changed";
  } else if (options.editorconfig) {
    // Tested before options.add, so this wording wins when both are set.
    line = count(counts.found, "file does", "files do") + " not match their .editorconfig";
  } else if (options.add) {
    line = count(counts.found, "file lacks", "files lack") + " the mark";
  } else {
    line = count(counts.found, "file carries", "files carry") + " the mark";
  }
  if (searchedFolders) {
    line += " (";
    for (std::size_t i = 0; i < masks.size(); ++i) line += (i > 0 ? ", " : "") + utf8(masks[i]);
    line += ")";
  }
  // Stated even at zero, unlike the parts after it: two changes under one mask give "2 files
  // changed (*.txt), 0 failed".
  line += ", " + std::to_string(counts.failed) + " failed";
  if (counts.wide > 0) {
    // The verb is what varies here: "1 begins", "2 begin".
    line += ", " + count(counts.wide, "begins", "begin") + " with a UTF-16 or UTF-32 mark";
  }
  if (counts.notText > 0) line += ", " + std::to_string(counts.notText) + " not UTF-8 text";
  if (onlineOnly > 0) {
    line += ", " + count(onlineOnly, "file", "files") + " kept online only passed over";
  }
  return line + "\n";
}

}  // namespace cli
