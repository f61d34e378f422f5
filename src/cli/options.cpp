#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <string>

#include "cli/console.h"
#include "platform/name_match.h"
#include "cli/editorconfig.h"
#include "cli/gitignore.h"

namespace cli {
namespace {

using platform::PathString;

std::vector<PathString> widened(const std::vector<std::string>& texts) {
  std::vector<PathString> result;
  result.reserve(texts.size());
  for (const std::string& text : texts) result.push_back(fromUtf8(text));
  return result;
}

// The library reads "--mask=" as "--mask" and takes the next argument as its value, and names a
// value given to a flag in its own terms; both are caught here first, as a user would put them.
std::string misusedLongOption(CLI::App& app, const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (argument.rfind("--", 0) != 0) continue;
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = argument.substr(0, equals);
    const CLI::Option* option = app.get_option_no_throw(name);
    if (option == nullptr) continue;
    if (option->get_expected_max() == 0) return "option " + name + " takes no value";
    if (equals + 1 == argument.size()) return "option " + name + " needs a value";
  }
  return {};
}

// How many of the paths stand before the "--" that ends the options, all when there is none:
// the arguments are walked as the library walks them, each option taking its value from the
// next argument when none is attached, whatever that argument is.
std::size_t pathsBeforeEnd(CLI::App& app, const std::vector<std::string>& arguments) {
  const auto takesValue = [&](const std::string& name) {
    const CLI::Option* option = app.get_option_no_throw(name);
    return option != nullptr && option->get_expected_max() != 0;
  };
  std::size_t paths = 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") break;
    if (argument.rfind("--", 0) == 0) {
      if (argument.find('=') == std::string::npos && takesValue(argument)) ++i;
    } else if (argument.size() > 1 && argument[0] == '-') {
      // A bundle of short options ends at the first that takes a value: the rest is its value.
      for (std::size_t at = 1; at < argument.size(); ++at) {
        if (!takesValue(std::string("-") + argument[at])) continue;
        if (at + 1 == argument.size()) ++i;
        break;
      }
    } else {
      ++paths;
    }
  }
  return paths;
}

// The library's message, in the words of the rest of the program's messages.
std::string usageMessage(const CLI::ParseError& error) {
  std::string message = error.what();
  if (message.rfind("bomcut-cli: ", 0) == 0) message.erase(0, 12);
  // Every word that is not an option's value is a PATH, so what is left over is an option
  // that is not known: "The following argument was not expected: --bogus".
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    // The words come last to first; the one the user typed first is named.
    const std::size_t start = message.find_last_of(' ');
    return "unknown option " + (start == std::string::npos ? message : message.substr(start + 1));
  }
  // "--mask: 1 required TEXT missing"
  const std::size_t colon = message.find(": ");
  if (message.rfind("--", 0) == 0 && colon != std::string::npos &&
      message.find("required", colon) != std::string::npos &&
      message.find("missing", colon) != std::string::npos) {
    return "option " + message.substr(0, colon) + " needs a value";
  }
  // A check of ours fails as "--jobs: <our words>"; the words say it all.
  if (message.rfind("--", 0) == 0 && colon != std::string::npos &&
      message.compare(colon + 2, 2, "--") == 0) {
    return message.substr(colon + 2);
  }
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(message[0]));
  return message;
}

}  // namespace

const char* const kUsage =
    "Usage: bomcut-cli [OPTIONS] PATH...\n"
    "Removes the UTF-8 byte-order mark (EF BB BF) from the start of files, in place:\n"
    "the rest of each file stays as it is, and no backup is made. With --add it puts\n"
    "the mark in front of UTF-8 text instead. A folder is searched for files whose\n"
    "names match the masks; a file named is taken as it is. '-' alone as PATH\n"
    "filters standard input to standard output; after '--' or beside other paths\n"
    "it is the file ./-.\n"
    "\n"
    "Options:\n"
    "  -a, --add              add the mark to UTF-8 text files that lack it; files\n"
    "                         in other encodings are left alone (not UTF-8 text)\n"
    "      --editorconfig     remove or add the mark as the .editorconfig files\n"
    "                         above each file declare: charset utf-8 removes it,\n"
    "                         utf-8-bom adds it, any other leaves the file alone\n"
    "                         (only in builds with libeditorconfig)\n"
    "  -m, --mask GLOB        file names to search for (repeatable, or several\n"
    "                         separated by ';': \"*.txt;*.md\"; default *.txt)\n"
    "  -d, --no-subfolders    search only the folders named, not the folders below\n"
    "  -x, --exclude GLOB     skip files and whole folders whose names match\n"
    "                         (repeatable)\n"
    "      --gitignore        leave out what the git repository ignores (its\n"
    "                         .gitignore files, info/exclude); tracked files stay\n"
    "      --include-vcs      also walk the folders of version control (.git, .hg,\n"
    "                         .svn), which a walk passes over\n"
    "  -c, --check            change nothing; list the files that carry the mark\n"
    "                         (with --add: that lack it; with --editorconfig: that\n"
    "                         do not match their declaration)\n"
    "  -n, --dry-run          the same as --check\n"
    "  -k, --keep-date        keep each file's modification time\n"
    "  -L, --follow-links     follow links to files met in a folder (a path given is\n"
    "                         always followed; links to folders never are)\n"
    "  -X, --one-file-system  do not enter folders on another file system than the\n"
    "                         folder named (as find -xdev; -c / skips /proc)\n"
    "      --include-online-only\n"
    "                         also read cloud files kept online only, which\n"
    "                         downloads them (they are passed over otherwise)\n"
    "  -f, --files-from FILE  read further paths from FILE, one a line ('-' for\n"
    "                         standard input)\n"
    "  -0, --null             end each output line with NUL instead of a line break,\n"
    "                         and read --files-from as NUL-separated names\n"
    "  -q, --quiet            print failures only\n"
    "  -v, --verbose          say on standard error why each file offered was not\n"
    "                         changed\n"
    "  -j, --jobs N           probe and rewrite N files at a time (1 to 9999;\n"
    "                         default: eight, or the cores if fewer; more while\n"
    "                         files wait on a slow share)\n"
    "      --repair           only finish (or put back) the rewrites that a kill, a\n"
    "                         crash or a power cut cut short, of files under the\n"
    "                         PATHs given (all of them without a PATH); every run\n"
    "                         does this first\n"
    "      --durable          flush each step of a rewrite to the disk, so that a\n"
    "                         power cut is repaired too (slower)\n"
    "  -h, --help             show this help and exit\n"
    "  -V, --version          show the version and the license and exit\n"
    "\n"
    "Short options bundle and take their values attached (-cq, -j4, -m*.txt); long\n"
    "ones take --option=VALUE; '--' ends the options. On Windows, wildcards in a\n"
    "PATH are expanded (C:\\docs\\*.txt) and /? shows this help.\n"
    "\n"
    "The files found or changed are listed on standard output, failures on standard\n"
    "error with the reason, and a summary at the end; on a terminal a progress line\n"
    "is shown on standard error while the run lasts.\n"
    "\n"
    "Exit status: 0 done (with --check: nothing found), 1 --check found files to\n"
    "change, 2 at least one file failed, 64 bad usage, 128+N stopped by signal N\n"
    "(130 for Ctrl+C).\n"
    "\n"
    "Examples:\n"
    "  bomcut-cli -m '*.cs' -m '*.txt' src     strip a tree\n"
    "  bomcut-cli --check -m '*' .             fail a CI job on any marked file\n"
    "  bomcut-cli --add -m '*.csv' exports     mark CSV files for spreadsheets\n"
    "  bomcut-cli --editorconfig -m '*' .      follow the repository's .editorconfig\n"
    "  bomcut-cli - <in.txt >out.txt           strip the mark from a stream\n";

ParseResult parseOptions(const std::vector<PathString>& arguments) {
  ParseResult result;
  Options& options = result.options;
#ifdef _WIN32
  // The Windows way of asking for help, but only as the whole command: elsewhere it is a path.
  if (arguments.size() == 1 && arguments.front() == L"/?") {
    options.help = true;
    return result;
  }
#endif
  std::vector<std::string> texts;
  texts.reserve(arguments.size());
  for (const PathString& argument : arguments) texts.push_back(utf8(argument));

  CLI::App app{"", "bomcut-cli"};
  app.set_help_flag();  // the help is ours, worded and wrapped for a terminal
  std::vector<std::string> paths, masks, excludes;
  std::string filesFrom;
  bool noSubfolders = false;
  // One value an occurrence: "-m *.txt a b" names two paths after the mask.
  auto oneValueEach = [](CLI::Option* option) {
    return option->type_size(1)->allow_extra_args(false)->take_all();
  };
  // A mask is a list of name patterns ("*.txt;*.md"); neither a pattern nor an exclusion may
  // hold a path: "sub/x.txt" would match x.txt in every folder, "../*.txt" nothing below.
  oneValueEach(app.add_option("-m,--mask", masks))->check([](const std::string& list) {
    const std::vector<PathString> patterns = platform::splitMasks(fromUtf8(list));
    if (patterns.empty()) return std::string("--mask needs a pattern; '*' matches every file");
    for (const PathString& pattern : patterns) {
      if (platform::maskHoldsSeparator(pattern)) {
        return "--mask takes file name patterns, not paths: " + utf8(pattern);
      }
    }
    return std::string();
  });
  oneValueEach(app.add_option("-x,--exclude", excludes))->check([](const std::string& name) {
    if (name.empty()) return std::string("--exclude needs a name or a pattern");
    if (platform::maskHoldsSeparator(fromUtf8(name))) {
      return "--exclude takes file or folder names, not paths: " + name;
    }
    return std::string();
  });
  app.add_option("-f,--files-from", filesFrom)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("-j,--jobs", options.jobs)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->check([](const std::string& text) {
        const bool whole = !text.empty() && text.size() <= 4 &&
                           text.find_first_not_of("0123456789") == std::string::npos &&
                           std::stoi(text) >= 1;
        return whole ? std::string() : std::string("--jobs takes a whole number from 1 to 9999");
      });
  bool dryRun = false;
  for (auto [names, flag] : {std::pair{"-d,--no-subfolders", &noSubfolders},
                             {"-c,--check", &options.check},
                             {"-n,--dry-run", &dryRun},
                             {"-a,--add", &options.add},
                             {"--editorconfig", &options.editorconfig},
                             {"-v,--verbose", &options.verbose},
                             {"--include-vcs", &options.includeVcs},
                             {"--gitignore", &options.gitignore},
                             {"-k,--keep-date", &options.keepDate},
                             {"-L,--follow-links", &options.followLinks},
                             {"-X,--one-file-system", &options.oneFileSystem},
                             {"--include-online-only", &options.includeOnlineOnly},
                             {"-0,--null", &options.nullSeparated},
                             {"-q,--quiet", &options.quiet},
                             {"--repair", &options.repair},
                             {"--durable", &options.durable},
                             {"-h,--help", &options.help},
                             {"-V,--version", &options.version}}) {
    app.add_flag(names, *flag)->disable_flag_override();
  }
  app.add_option("PATH", paths);

  result.error = misusedLongOption(app, texts);
  if (!result.error.empty()) return result;
  const std::size_t beforeEnd = pathsBeforeEnd(app, texts);
  try {
    std::vector<std::string> reversed(texts.rbegin(), texts.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    result.error = usageMessage(error);
    return result;
  }
  options.paths = widened(paths);
  // A file named "-" that a hook or a script passes after "--", or among other names, is
  // stripped as a file; only "-" alone stands for the standard streams.
  options.standardStreams = paths.size() == 1 && paths.front() == "-" && beforeEnd == 1;
  for (const std::string& list : masks) {
    for (PathString& pattern : platform::splitMasks(fromUtf8(list))) {
      options.masks.push_back(std::move(pattern));
    }
  }
  options.excludes = widened(excludes);
  options.subfolders = !noSubfolders;
  options.check = options.check || dryRun;
  if (options.add && options.editorconfig) {
    result.error = "--add and --editorconfig exclude each other";
  } else if (options.quiet && options.verbose) {
    result.error = "--quiet and --verbose exclude each other";
  } else if (options.editorconfig && !editorconfigAvailable()) {
    result.error =
        "--editorconfig is not available in this build (it was built without "
        "libeditorconfig)";
  } else if (options.gitignore && !gitignoreAvailable()) {
    result.error = "--gitignore is not available in this build";
  }
  if (!result.error.empty()) return result;
  if (app.count("--files-from") > 0) options.filesFrom = fromUtf8(filesFrom);
  if (!options.help && !options.version && !options.repair && options.paths.empty() &&
      !options.filesFrom) {
    result.error = "no PATH given";
  }
  return result;
}

}  // namespace cli
