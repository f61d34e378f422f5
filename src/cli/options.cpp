#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <optional>
#include <string>

#include "cli/console.h"
#include "platform/name_match.h"
#include "cli/editorconfig.h"
#include "cli/gitignore.h"
#include "cli/messages.h"

namespace cli {
namespace {

using platform::PathString;

std::vector<PathString> widened(const std::vector<std::string>& texts) {
  std::vector<PathString> result;
  result.reserve(texts.size());
  for (const std::string& text : texts) result.push_back(fromUtf8(text));
  return result;
}

// The long options by their names without "--", and whether each takes a value.
std::vector<std::pair<std::string, bool>> longOptions(CLI::App& app) {
  std::vector<std::pair<std::string, bool>> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      names.emplace_back(name, option->get_expected_max() != 0);
    }
  }
  return names;
}

// An option that takes a value, as the user wrote it (-m, or --mask however shortened), with
// the value it took.
struct GivenValue {
  std::string written;
  std::string name;  // the long name, without "--"
  std::string value;
};

// The command line walked as getopt_long walks it, before the library sees it: each long
// option cut to a prefix that names it alone is written out whole, the values of the options
// are kept with the names the user gave them, and the paths before the "--" that ends the
// options are counted. Each option takes its value from the next argument when none is
// attached, whatever that argument is, as the library does.
struct WalkedLine {
  std::vector<std::string> arguments;
  std::vector<GivenValue> values;
  std::size_t pathsBeforeEnd = 0;
  std::string error;
};

WalkedLine walkedLine(CLI::App& app, const std::vector<std::string>& texts) {
  WalkedLine walked;
  const std::vector<std::pair<std::string, bool>> longs = longOptions(app);
  const auto shortTakesValue = [&](char letter) -> std::optional<std::string> {
    const CLI::Option* option = app.get_option_no_throw(std::string("-") + letter);
    if (option == nullptr || option->get_expected_max() == 0) return std::nullopt;
    return option->get_lnames().empty() ? std::string() : option->get_lnames().front();
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& argument = texts[i];
    if (argument == "--") {
      walked.arguments.insert(walked.arguments.end(), texts.begin() + static_cast<long>(i),
                              texts.end());
      return walked;
    }
    if (argument.rfind("--", 0) == 0) {
      const std::size_t equals = argument.find('=');
      const std::string name =
          argument.substr(2, equals == std::string::npos ? equals : equals - 2);
      std::vector<const std::pair<std::string, bool>*> candidates;
      for (const auto& option : longs) {
        if (name.empty()) break;
        if (option.first == name) {
          candidates.assign(1, &option);
          break;
        }
        if (option.first.rfind(name, 0) == 0) candidates.push_back(&option);
      }
      if (candidates.size() > 1) {
        std::string names;
        for (const auto* option : candidates)
          names += (names.empty() ? "--" : ", --") + option->first;
        walked.error = trf("option --%s is ambiguous: %s", {name, names});
        return walked;
      }
      if (candidates.empty()) {
        // Unknown: the library names it.
        walked.arguments.push_back(argument);
        continue;
      }
      const auto& [full, takesValue] = *candidates.front();
      walked.arguments.push_back("--" + full +
                                 (equals == std::string::npos ? "" : argument.substr(equals)));
      if (!takesValue) {
        if (equals != std::string::npos) {
          walked.error = trf("option %s takes no value", {"--" + full});
          return walked;
        }
        continue;
      }
      if (equals != std::string::npos) {
        if (equals + 1 == argument.size()) {
          walked.error = trf("option %s needs a value", {"--" + full});
          return walked;
        }
        walked.values.push_back({"--" + full, full, argument.substr(equals + 1)});
      } else if (i + 1 < texts.size()) {
        walked.values.push_back({"--" + full, full, texts[++i]});
        walked.arguments.push_back(texts[i]);
      } else {
        walked.error = trf("option %s needs a value", {"--" + full});
        return walked;
      }
    } else if (argument.size() > 1 && argument[0] == '-') {
      walked.arguments.push_back(argument);
      // A bundle of short options ends at the first that takes a value: the rest is its value.
      for (std::size_t at = 1; at < argument.size(); ++at) {
        const std::optional<std::string> full = shortTakesValue(argument[at]);
        if (!full) continue;
        const std::string written = std::string("-") + argument[at];
        if (at + 1 < argument.size()) {
          walked.values.push_back({written, *full, argument.substr(at + 1)});
        } else if (i + 1 < texts.size()) {
          walked.values.push_back({written, *full, texts[++i]});
          walked.arguments.push_back(texts[i]);
        } else {
          walked.error = trf("option %s needs a value", {written});
          return walked;
        }
        break;
      }
    } else {
      ++walked.pathsBeforeEnd;
      walked.arguments.push_back(argument);
    }
  }
  return walked;
}

// What is wrong with a value, in the words of the option as the user wrote it; empty when it
// is good. A mask is a list of name patterns ("*.txt;*.md"); neither a pattern nor an
// exclusion may hold a path: "sub/x.txt" would match x.txt in every folder, "../*.txt" nothing
// below.
std::string valueFault(const GivenValue& given) {
  if (given.name == "mask") {
    const std::vector<PathString> patterns = platform::splitMasks(fromUtf8(given.value));
    if (patterns.empty()) return trf("%s needs a pattern; '*' matches every file", {given.written});
    for (const PathString& pattern : patterns) {
      if (platform::maskHoldsSeparator(pattern)) {
        return trf("%s takes file name patterns, not paths: %s", {given.written, utf8(pattern)});
      }
    }
  } else if (given.name == "exclude") {
    if (given.value.empty()) return trf("%s needs a name or a pattern", {given.written});
    if (platform::maskHoldsSeparator(fromUtf8(given.value))) {
      return trf("%s takes file or folder names, not paths: %s", {given.written, given.value});
    }
  } else if (given.name == "jobs") {
    const std::string& text = given.value;
    const bool whole = !text.empty() && text.size() <= 4 &&
                       text.find_first_not_of("0123456789") == std::string::npos &&
                       std::stoi(text) >= 1;
    if (!whole) return trf("%s takes a whole number from 1 to 9999", {given.written});
  }
  return {};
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
    return trf("unknown option %s",
               {start == std::string::npos ? message : message.substr(start + 1)});
  }
  // "--mask: 1 required TEXT missing"
  const std::size_t colon = message.find(": ");
  if (message.rfind("--", 0) == 0 && colon != std::string::npos &&
      message.find("required", colon) != std::string::npos &&
      message.find("missing", colon) != std::string::npos) {
    return trf("option %s needs a value", {message.substr(0, colon)});
  }
  if (!message.empty()) message[0] = static_cast<char>(std::tolower(message[0]));
  return message;
}

}  // namespace

// The help in paragraphs, each one text of the catalog; a blank line between them.
constexpr const char* kUsageParts[] = {
    N_("Usage: bomcut-cli [OPTIONS] PATH...\n"
       "Removes the UTF-8 byte-order mark (EF BB BF) from the start of files, in place:\n"
       "the rest of each file stays as it is, and no backup is made. With --add it puts\n"
       "the mark in front of UTF-8 text instead. A folder is searched for files whose\n"
       "names match the masks; a file named is taken as it is. '-' alone as PATH\n"
       "filters standard input to standard output; after '--' or beside other paths\n"
       "it is the file ./-.\n"),
    N_("Options:\n"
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
       "  -V, --version          show the version and the license and exit\n"),
    N_("Short options bundle and take their values attached (-cq, -j4, -m*.txt); long\n"
       "ones take --option=VALUE and may be cut to a prefix that names one alone\n"
       "(--chec); '--' ends the options. On Windows, wildcards in a PATH are expanded\n"
       "(C:\\docs\\*.txt) and /? shows this help.\n"),
    N_("The files found or changed are listed on standard output, failures on standard\n"
       "error with the reason, and a summary at the end; on a terminal a progress line\n"
       "is shown on standard error while the run lasts.\n"),
    N_("Exit status: 0 done (with --check: nothing found), 1 --check found files to\n"
       "change, 2 at least one file failed, 64 bad usage, 128+N stopped by signal N\n"
       "(130 for Ctrl+C).\n"),
    N_("Examples:\n"
       "  bomcut-cli -m '*.cs' -m '*.txt' src     strip a tree\n"
       "  bomcut-cli --check -m '*' .             fail a CI job on any marked file\n"
       "  bomcut-cli --add -m '*.csv' exports     mark CSV files for spreadsheets\n"
       "  bomcut-cli --editorconfig -m '*' .      follow the repository's .editorconfig\n"
       "  bomcut-cli - <in.txt >out.txt           strip the mark from a stream\n"),
};

std::string usageText() {
  std::string text;
  for (const char* part : kUsageParts) text += (text.empty() ? "" : "\n") + tr(part);
  return text;
}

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
  // Their values are checked as the user wrote the options (valueFault).
  oneValueEach(app.add_option("-m,--mask", masks));
  oneValueEach(app.add_option("-x,--exclude", excludes));
  app.add_option("-f,--files-from", filesFrom)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("-j,--jobs", options.jobs)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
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

  const WalkedLine walked = walkedLine(app, texts);
  result.error = walked.error;
  for (const GivenValue& given : walked.values) {
    if (!result.error.empty()) break;
    result.error = valueFault(given);
  }
  if (!result.error.empty()) return result;
  const std::size_t beforeEnd = walked.pathsBeforeEnd;
  try {
    std::vector<std::string> reversed(walked.arguments.rbegin(), walked.arguments.rend());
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
    result.error = tr("--add and --editorconfig exclude each other");
  } else if (options.quiet && options.verbose) {
    result.error = tr("--quiet and --verbose exclude each other");
  } else if (options.editorconfig && !editorconfigAvailable()) {
    result.error =
        tr("--editorconfig is not available in this build (it was built without "
           "libeditorconfig)");
  } else if (options.gitignore && !gitignoreAvailable()) {
    result.error = tr("--gitignore is not available in this build");
  }
  if (!result.error.empty()) return result;
  if (app.count("--files-from") > 0) options.filesFrom = fromUtf8(filesFrom);
  if (!options.help && !options.version && !options.repair && options.paths.empty() &&
      !options.filesFrom) {
    result.error = tr("no PATH given");
  }
  return result;
}

}  // namespace cli
