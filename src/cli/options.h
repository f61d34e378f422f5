#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/path.h"

namespace cli {

struct Options {
  std::vector<platform::PathString> paths;
  std::vector<platform::PathString> masks;  // one pattern each; empty: the window's "*.txt"
  std::vector<platform::PathString> excludes;
  bool subfolders = true;
  bool check = false;
  bool keepDate = false;
  bool followLinks = false;  // links met in a walk are passed over unless this is set
  bool oneFileSystem = false;  // folders on another file system than the one named are not entered
  bool includeOnlineOnly = false;  // cloud files kept online only are read, and so downloaded
  bool nullSeparated = false;
  bool quiet = false;
  bool add = false;           // add the mark instead of removing it
  bool editorconfig = false;  // each file as the .editorconfig files above it declare
  bool verbose = false;       // say why each file offered was not changed
  bool includeVcs = false;    // walk the folders of version control too
  bool gitignore = false;     // leave out what git repositories ignore
  bool repair = false;        // only finish the rewrites that were cut short
  bool durable = false;       // flush each step, so that a power cut is repaired too
  int jobs = 0;  // 0: eight (or the cores), more while the probes wait
  std::optional<platform::PathString> filesFrom;
  // "-" as the only path, before any "--": standard input is filtered to standard output.
  // Anywhere else, "-" is in paths as the file of that name in the current folder.
  bool standardStreams = false;
  bool help = false;
  bool version = false;
};

struct ParseResult {
  Options options;
  std::string error;  // empty when the command line is good
};

ParseResult parseOptions(const std::vector<platform::PathString>& arguments);

// What --help prints, in the current language.
std::string usageText();

}  // namespace cli
