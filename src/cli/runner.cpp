#include "cli/runner.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cli/console.h"
#include "cli/interruption.h"
#include "cli/processor.h"
#include "cli/summary.h"
#include "cli/wildcards.h"
#include "platform/file_system.h"
#include "platform/name_match.h"
#include "platform/pending_events.h"
#include "search/folder_search.h"

#ifndef BOMCUT_VERSION
#define BOMCUT_VERSION "unknown"
#endif

namespace cli {
namespace {

using platform::PathString;

PathString lastComponent(const PathString& path) {
  std::size_t end = path.size();
  while (end > 0 && platform::isPathSeparator(path[end - 1])) --end;
  std::size_t begin = end;
  while (begin > 0 && !platform::isPathSeparator(path[begin - 1])) --begin;
  return path.substr(begin, end - begin);
}

bool matchesAny(const std::vector<PathString>& masks, const PathString& name) {
  for (const PathString& mask : masks) {
    if (platform::nameMatches(mask, name)) return true;
  }
  return false;
}

// Hands every file that the search offers, and that matches a mask and no exclusion, to the
// processor, under the name it has relative to the folder as the user wrote it. Folders that
// --exclude names are never entered, and every folder that cannot be read is reported, where
// the window's search passes over it without a word.
class CliHost final : public search::SearchHost {
 public:
  CliHost(Processor& processor, const Options& options, const std::vector<PathString>& masks,
          PathString given, PathString full, long& folders)
      : folders_(folders),
        processor_(processor),
        options_(options),
        masks_(masks),
        given_(std::move(given)),
        full_(std::move(full)) {}

  void onFindFOlder(const PathString&) override { ++folders_; }
  void onFindFile(const PathString& FileName) override {
    onFindFileIn(platform::FileLocation(FileName, nullptr, lastComponent(FileName).size()));
  }
  void onFindFileIn(const platform::FileLocation& file) override {
    const PathString name = file.name();
    if (masks_.size() > 1 && !matchesAny(masks_, name)) return;
    if (matchesAny(options_.excludes, name)) {
      return processor_.passOver(shown(file.path), "excluded");
    }
    processor_.add(file, shown(file.path), true);
  }
  bool entersFolder(const PathString& FolderName) override {
    if (!matchesAny(options_.excludes, lastComponent(FolderName))) return true;
    processor_.passOver(shown(FolderName), "folder excluded");
    return false;
  }
  void onUnreadableFolder(const PathString& FolderName,
                          const platform::SystemError& error) override {
    processor_.fail(shown(FolderName), "folder cannot be read: " + error.message);
  }
  // A path of the walk as the user would write it: below the folder as given.
  PathString shown(const PathString& path) const {
    PathString rest = path.substr(std::min(full_.size(), path.size()));
    while (!rest.empty() && platform::isPathSeparator(rest.front())) rest.erase(0, 1);
    return rest.empty() ? given_ : platform::joinPath(given_, rest);
  }

 private:
  long& folders_;  // folders entered in this run, all walks together
  Processor& processor_;
  const Options& options_;
  const std::vector<PathString>& masks_;
  PathString given_, full_;
};

// "1 file", "2 files".
std::string count(long number, const char* one, const char* many) {
  return std::to_string(number) + " " + (number == 1 ? one : many);
}

struct Progress {
  bool enabled = false;
  std::chrono::steady_clock::time_point last;
  Processor* processor = nullptr;
  const long* folders = nullptr;
  bool check = false;
  std::thread::id mainThread;
};
Progress progress;

// Runs between the search's steps and after each path: stops the search once a stop is asked
// for, prints results that are ready and, on a terminal, the progress line, ten times a second
// at most. The engine calls it from the workers too; those calls do nothing.
void betweenSteps() {
  if (std::this_thread::get_id() != progress.mainThread || progress.processor == nullptr) return;
  if (interrupted()) search::stopSearch = true;
  progress.processor->print(false);
  if (!progress.enabled) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - progress.last < std::chrono::milliseconds(100)) return;
  progress.last = now;
  const Processor& processor = *progress.processor;
  showProgress(count(*progress.folders, "folder", "folders") + ", " +
               count(processor.seen, "file", "files") + " probed, " +
               (progress.check ? std::to_string(processor.found) + " marked"
                               : std::to_string(processor.changed) + " changed"));
}

// What a path that is neither a folder nor a regular file is, in words: the system's own reason
// where it could not be reached (permission denied, a name too long, a file where a folder
// should be), and what it is where it could.
std::string whyNotAFile(const PathString& path) {
  // Taken from "/", a relative path would name another file than the one the user meant.
  std::error_code noCurrentFolder;
  if (!std::filesystem::path(path).is_absolute()) {
    static_cast<void>(std::filesystem::current_path(noCurrentFolder));
  }
  if (noCurrentFolder) return "the current folder no longer exists";
  platform::SystemError error;
  if (platform::sharedFileSystem().IdentityOf(path, platform::LinkPolicy::Follow, error)) {
    return "not a regular file";
  }
  return error.notFound ? "no such file or folder" : error.message;
}

// The names in a list file or on standard input: one a line, or with nulSeparated as
// "find -print0" writes them. Empty names are passed over.
std::vector<PathString> readPathList(const PathString& source, bool nulSeparated,
                                     std::string& error) {
  std::vector<PathString> paths;
  std::string name;
  if (source == BOMCUT_PATH("-")) {
    while (readStdinName(name, nulSeparated)) {
      if (!name.empty()) paths.push_back(fromUtf8(name));
    }
    return paths;
  }
  std::ifstream in{std::filesystem::path(source), std::ios::binary};
  if (!in) {
    error = std::strerror(errno);
    return paths;
  }
  while (std::getline(in, name, nulSeparated ? '\0' : '\n')) {
    if (!nulSeparated && !name.empty() && name.back() == '\r') name.pop_back();
    if (!name.empty()) paths.push_back(fromUtf8(name));
  }
  return paths;
}

}  // namespace

int run(const std::vector<PathString>& arguments) {
  ParseResult parsed = parseOptions(arguments);
  if (!parsed.error.empty()) {
    writeErr("bomcut-cli: " + parsed.error + " (see bomcut-cli --help)\n");
    return kExitUsage;
  }
  Options& options = parsed.options;
  if (options.help) {
    writeOut(kUsage);
    return kExitDone;
  }
  if (options.version) {
    writeOut(std::string("bomcut-cli ") + BOMCUT_VERSION +
             "\nFree software under the MIT License; there is no warranty.\n");
    return kExitDone;
  }
  InterruptionGuard interruption;
  std::string listError;
  if (options.filesFrom) {
    for (auto& path : readPathList(*options.filesFrom, options.nullSeparated, listError)) {
      options.paths.push_back(path);
    }
  }
#ifdef _WIN32
  options.paths = expandWildcards(options.paths, platform::sharedFileSystem());
#endif
  interruption.workStarts();

  const std::vector<PathString> masks =
      options.masks.empty() ? std::vector<PathString>{BOMCUT_PATH("*.txt")} : options.masks;
  // One mask goes to the platform's own enumeration, with its dialect; several are matched
  // here against every entry.
  const PathString searchMask = masks.size() == 1 ? masks.front() : PathString(BOMCUT_PATH("*"));

  Processor processor(options);
  if (!listError.empty()) processor.fail(*options.filesFrom, "cannot be read: " + listError);

  platform::FileSystemObject& native = platform::sharedFileSystem();
  long folders = 0;
  bool searchedFolders = false;
  progress = Progress{};
  // Failures only, with --quiet: no line that would only be wiped again.
  progress.enabled = !options.quiet && stderrIsTerminal();
  progress.check = options.check;
  progress.last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  progress.processor = &processor;
  progress.folders = &folders;
  progress.mainThread = std::this_thread::get_id();
  const auto previousHandler = platform::setPendingEventsHandler(betweenSteps);

  for (const PathString& path : options.paths) {
    if (interrupted()) break;
    if (native.FolderExists(path)) {
      // Opened once: the walk goes on from this very folder, whatever is renamed meanwhile.
      platform::SystemError error;
      const std::optional<platform::Folder> folder = native.OpenFolder(path, error);
      if (!folder) {
        processor.fail(path, error.notFound ? whyNotAFile(path)
                                            : "folder cannot be read: " + error.message);
        continue;
      }
      searchedFolders = true;
      CliHost host(processor, options, masks, path, folder->Path(), folders);
      search::stopSearch = false;
      search::searchFolder(*folder, searchMask, options.subfolders, host);
    } else if (native.FileExists(path)) {
      processor.add(platform::FileLocation(path), path, false);
    } else {
      processor.fail(path, whyNotAFile(path));
    }
    betweenSteps();
  }
  processor.print(true);
  processor.finish();
  platform::setPendingEventsHandler(previousHandler);
  progress.processor = nullptr;
  endProgress();

  if (interrupted()) writeErr("bomcut-cli: interrupted; the files in work were finished\n");
  if (!options.quiet) writeErr(summaryLine(options, processor, masks, searchedFolders));
  interruption.runEnds();
  if (interrupted()) return interruptionStatus();
  if (processor.failed > 0) return kExitFailed;
  if (options.check && processor.found > 0) return kExitFound;
  return kExitDone;
}

}  // namespace cli
