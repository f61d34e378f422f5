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

using UnreadableFolderHandler = std::function<void(const PathString&, const platform::SystemError&)>;

// The native file system as the search sees it from here: without the folders that --exclude
// names, so that the search, unchanged, never enters them, and with every folder that cannot be
// read reported, where the window's search passes over it without a word.
class CliFileSystem final : public platform::FileSystemObject {
 public:
  CliFileSystem(platform::FileSystemObject& inner, const std::vector<PathString>& excludes,
                UnreadableFolderHandler onUnreadable)
      : inner_(inner), excludes_(excludes), onUnreadable_(std::move(onUnreadable)) {}

  bool FileExists(const PathString& path) override { return inner_.FileExists(path); }
  bool FolderExists(const PathString& path) override { return inner_.FolderExists(path); }
  std::optional<platform::Folder> GetFolder(const PathString& path) override {
    return inner_.GetFolder(path);
  }
  PathString BuildPath(const PathString& path, const PathString& name) override {
    return inner_.BuildPath(path, name);
  }
  std::optional<std::vector<platform::Folder>> SubFolders(const platform::Folder& folder,
                                                          platform::SystemError& error) override {
    auto folders = inner_.SubFolders(folder, error);
    if (!folders) {
      unreadable(folder.Path(), error);
      return folders;
    }
    std::vector<platform::Folder> kept;
    for (auto& sub : *folders) {
      if (!matchesAny(excludes_, lastComponent(sub.Path()))) kept.push_back(std::move(sub));
    }
    return kept;
  }
  std::unique_ptr<platform::DirectoryEnumeration> FindFirst(const PathString& pattern,
                                                            platform::SystemError& error) override {
    auto entries = inner_.FindFirst(pattern, error);
    if (!entries && error.code != 0) unreadable(parentOf(pattern), error);
    return entries;
  }
  std::optional<platform::FileIdentity> IdentityOf(const PathString& path,
                                                   platform::LinkPolicy links,
                                                   platform::SystemError& error) override {
    return inner_.IdentityOf(path, links, error);
  }
  std::unique_ptr<platform::File> OpenForReading(const PathString& path, platform::LinkPolicy links,
                                                 platform::SystemError& error) override {
    return inner_.OpenForReading(path, links, error);
  }
  std::unique_ptr<platform::File> OpenExclusive(const PathString& path, platform::LinkPolicy links,
                                                platform::SystemError& error) override {
    return inner_.OpenExclusive(path, links, error);
  }

 private:
  static PathString parentOf(const PathString& pattern) {
    std::size_t end = pattern.size();
    while (end > 0 && !platform::isPathSeparator(pattern[end - 1])) --end;
    while (end > 1 && platform::isPathSeparator(pattern[end - 1])) --end;
    return pattern.substr(0, end);
  }

  // The search asks for a folder's files and then for its subfolders; one failure to read it
  // is reported once.
  void unreadable(const PathString& folder, const platform::SystemError& error) {
    if (folder == lastUnreadable_) return;
    lastUnreadable_ = folder;
    onUnreadable_(folder, error);
  }

  platform::FileSystemObject& inner_;
  const std::vector<PathString>& excludes_;
  UnreadableFolderHandler onUnreadable_;
  PathString lastUnreadable_;
};

// Hands every file that the search offers, and that matches a mask and no exclusion, to the
// processor, under the name it has relative to the folder as the user wrote it.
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
    const PathString name = lastComponent(FileName);
    if (!matchesAny(masks_, name)) return;  // the enumeration's own dialect may match more
    if (matchesAny(options_.excludes, name)) return;
    processor_.add(FileName, shown(FileName), true);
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

// What a path that is neither a folder nor a regular file is, in words.
std::string whyNotAFile(const PathString& path) {
  std::error_code error;
  const auto status = std::filesystem::status(std::filesystem::path(path), error);
  if (!error && std::filesystem::exists(status)) return "not a regular file";
  return "no such file or folder";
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

  const CliHost* walking = nullptr;
  platform::FileSystemObject& native = platform::sharedFileSystem();
  CliFileSystem cliFileSystem(native, options.excludes,
                              [&](const PathString& folder, const platform::SystemError& error) {
                                processor.fail(walking ? walking->shown(folder) : folder,
                                               "folder cannot be read: " + error.message);
                              });
  platform::ScopedFileSystemOverride useCliFileSystem(cliFileSystem);

  long folders = 0;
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
      const auto folder = native.GetFolder(path);
      if (!folder) {
        processor.fail(path, "the folder cannot be opened");
        continue;
      }
      CliHost host(processor, options, masks, path, folder->Path(), folders);
      walking = &host;
      search::searchFiles(path, searchMask, options.subfolders, host);
      walking = nullptr;
    } else if (native.FileExists(path)) {
      processor.add(path, path, false);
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
  if (!options.quiet) {
    if (options.check) {
      writeErr(count(processor.found, "file carries", "files carry") + " the mark, " +
               std::to_string(processor.failed) + " failed\n");
    } else {
      writeErr(count(processor.changed, "file", "files") + " changed, " +
               std::to_string(processor.failed) + " failed\n");
    }
  }
  interruption.runEnds();
  if (interrupted()) return interruptionStatus();
  if (processor.failed > 0) return kExitFailed;
  if (options.check && processor.found > 0) return kExitFound;
  return kExitDone;
}

}  // namespace cli
