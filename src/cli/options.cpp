#include "cli/options.h"

namespace cli {
namespace {

using platform::PathString;

std::string narrow(const PathString& text) {
  std::string result;
  for (auto c : text) result += static_cast<char>(c);
  return result;
}

bool parseJobs(const PathString& text, int& jobs) {
  if (text.empty() || text.size() > 4) return false;
  int value = 0;
  for (auto c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1) return false;
  jobs = value;
  return true;
}

}  // namespace

const char* const kUsage =
    "Usage: bomcut-cli [OPTIONS] PATH...\n"
    "Removes the UTF-8 byte-order mark (EF BB BF) from the start of files, in place.\n"
    "A folder is searched for files that match the masks; a file is taken as it is.\n"
    "\n"
    "  -m, --mask GLOB       file names to search for (repeatable; default *.txt)\n"
    "  -n, --no-subfolders   search only the folders named, not the folders below them\n"
    "  -x, --exclude GLOB    skip files and whole folders whose names match (repeatable)\n"
    "  -c, --check           change nothing; list the files that carry the mark\n"
    "  -k, --keep-date       keep each file's modification time\n"
    "  -L, --follow-links    follow links to files met in a folder (a path given is always\n"
    "                        followed; links to folders never are)\n"
    "  -f, --files-from FILE read further paths from FILE, one a line ('-': standard input)\n"
    "  -0, --null            end each output line with NUL instead of a line break\n"
    "  -q, --quiet           print failures only\n"
    "  -j, --jobs N          probe and rewrite N files at a time (default: one per core)\n"
    "  -h, --help            show this help\n"
    "  -V, --version         show the version\n"
    "\n"
    "Exit status: 0 done (with --check: nothing found), 1 --check found marked files,\n"
    "2 at least one file failed, 64 bad usage.\n";

ParseResult parseOptions(const std::vector<PathString>& arguments) {
  ParseResult result;
  Options& options = result.options;
  bool onlyPaths = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const PathString& argument = arguments[i];
    if (onlyPaths || argument.empty() || argument[0] != '-' || argument.size() == 1) {
      options.paths.push_back(argument);
      continue;
    }
    PathString name = argument;
    std::optional<PathString> inlineValue;
    if (argument.rfind(BOMCUT_PATH("--"), 0) == 0) {
      const std::size_t equals = argument.find('=');
      if (equals != PathString::npos) {
        name = argument.substr(0, equals);
        inlineValue = argument.substr(equals + 1);
      }
    }
    auto value = [&](PathString& out) {
      if (inlineValue) {
        out = *inlineValue;
        return true;
      }
      if (i + 1 >= arguments.size()) {
        result.error = "option " + narrow(name) + " needs a value";
        return false;
      }
      out = arguments[++i];
      return true;
    };
    auto is = [&](const char* shortName, const char* longName) {
      return name == PathString(shortName, shortName + std::char_traits<char>::length(shortName)) ||
             name == PathString(longName, longName + std::char_traits<char>::length(longName));
    };
    PathString text;
    if (name == BOMCUT_PATH("--")) {
      onlyPaths = true;
    } else if (is("-m", "--mask")) {
      if (!value(text)) return result;
      if (text.empty()) {
        result.error = "--mask needs a pattern; '*' matches every file";
        return result;
      }
      options.masks.push_back(text);
    } else if (is("-x", "--exclude")) {
      if (!value(text)) return result;
      options.excludes.push_back(text);
    } else if (is("-f", "--files-from")) {
      if (!value(text)) return result;
      options.filesFrom = text;
    } else if (is("-j", "--jobs")) {
      if (!value(text)) return result;
      if (!parseJobs(text, options.jobs)) {
        result.error = "--jobs takes a whole number from 1 to 9999";
        return result;
      }
    } else if (inlineValue) {
      result.error = "option " + narrow(name) + " takes no value";
      return result;
    } else if (is("-n", "--no-subfolders")) {
      options.subfolders = false;
    } else if (is("-c", "--check")) {
      options.check = true;
    } else if (is("-k", "--keep-date")) {
      options.keepDate = true;
    } else if (is("-L", "--follow-links")) {
      options.followLinks = true;
    } else if (is("-0", "--null")) {
      options.nullSeparated = true;
    } else if (is("-q", "--quiet")) {
      options.quiet = true;
    } else if (is("-h", "--help")) {
      options.help = true;
    } else if (is("-V", "--version")) {
      options.version = true;
    } else {
      result.error = "unknown option " + narrow(name);
      return result;
    }
  }
  if (!options.help && !options.version && options.paths.empty() && !options.filesFrom) {
    result.error = "no PATH given";
  }
  return result;
}

}  // namespace cli
