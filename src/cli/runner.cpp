#include "cli/runner.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "cli/filter.h"
#include "cli/gitignore.h"
#include "cli/interruption.h"
#include "cli/messages.h"
#include "cli/path_list.h"
#include "cli/processor.h"
#include "cli/repair.h"
#include "cli/summary.h"
#include "cli/version_control.h"
#include "cli/wildcards.h"
#include "platform/file_system.h"
#include "platform/name_match.h"
#include "platform/pending_events.h"
#include "search/folder_search.h"

#ifndef BOMCUT_VERSION
#define BOMCUT_VERSION "unknown"
#endif
#ifndef BOMCUT_COPYRIGHT_LINE
#define BOMCUT_COPYRIGHT_LINE "Copyright (c) the bomcut developers"
#endif

namespace cli {
namespace {

using platform::PathString;

// Hands every file that the search offers, and that matches a mask and no exclusion, to the
// processor, under the name it has relative to the folder as the user wrote it. Folders that
// --exclude names are never entered, nor those of version control (unless --include-vcs) or
// those the repository ignores (with --gitignore), and every folder that cannot be read is
// reported, where the window's search passes over it without a word.
class CliHost final : public search::SearchHost {
 public:
  CliHost(platform::FileSystemObject& fileSystem, Processor& processor, const Options& options,
          const std::vector<PathString>& masks, PathString given, PathString full, long& folders,
          long& onlineOnly)
      : fileSystem_(fileSystem),
        folders_(folders),
        onlineOnly_(onlineOnly),
        processor_(processor),
        options_(options),
        masks_(masks),
        given_(std::move(given)),
        full_(std::move(full)) {
    if (options_.gitignore) ignores_.emplace(full_);
  }

  void onFindFOlder(const PathString& FolderName) override {
    ++folders_;
    if (ignores_) ignores_->enter(FolderName);
  }
  void onFindFile(const platform::FileLocation& file) override {
    takeFoundFile(platform::FileLocation(file));
  }
  void takeFoundFile(platform::FileLocation&& file) override {
    const PathString name = file.name();
    // The enumeration's own dialect may match more.
    if (!platform::nameMatchesAny(masks_, name)) return;
    if (leftOut(file.path, false)) return;
    if (platform::nameMatchesAny(options_.excludes, name)) {
      return processor_.passOver(shown(file.path), "excluded");
    }
    if (file.onlineOnly && !options_.includeOnlineOnly) {
      // Its data is not on this computer: reading even its first bytes would download it all.
      ++onlineOnly_;
      return processor_.passOver(shown(file.path), "kept online only (not downloaded)");
    }
    PathString shownPath = shown(file.path);
    // Asked for with --include-online-only: read, and so downloaded, as any other file.
    file.onlineOnly = false;
    processor_.add(std::move(file), std::move(shownPath), true);
  }
  bool entersFolder(const PathString& FolderName) override {
    if (leftOut(FolderName, true)) return false;
    if (!platform::nameMatchesAny(options_.excludes, platform::lastPart(FolderName))) return true;
    processor_.passOver(shown(FolderName), "folder excluded");
    return false;
  }
  // Version control's own folders and files, and with --gitignore what git ignores, each said
  // under -v; a repository that cannot say what it ignores fails what it holds.
  bool leftOut(const PathString& path, bool folder) {
    const char* kind = folder ? "folder" : "file";
    if (!options_.includeVcs && isVersionControlName(platform::lastPart(path))) {
      processor_.passOver(shown(path), std::string(kind) + " of version control");
      return true;
    }
    if (!ignores_) return false;
    const IgnoredPaths::Verdict verdict = ignores_->of(path, folder);
    if (!verdict.failure.empty()) processor_.fail(shown(path), verdict.failure);
    if (verdict.ignored) processor_.passOver(shown(path), std::string(kind) + " ignored by git");
    return verdict.ignored || !verdict.failure.empty();
  }
  bool entersOpenedFolder(const platform::Folder& folder) override {
    if (!options_.includeVcs && isBareRepository(fileSystem_, folder)) {
      processor_.passOver(shown(folder.Path()), "folder of version control");
      return false;
    }
    if (!volume_) return true;
    platform::SystemError error;
    const auto identity = fileSystem_.FolderIdentity(folder, error);
    return identity && identity->volume == *volume_;
  }
  // With --one-file-system: the volume of the folder named, which the walk does not leave.
  void stayOn(std::uint64_t volume) { volume_ = volume; }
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
  platform::FileSystemObject& fileSystem_;
  long& folders_;     // folders entered in this run, all walks together
  long& onlineOnly_;  // files kept online only passed over, all walks together
  Processor& processor_;
  const Options& options_;
  const std::vector<PathString>& masks_;
  PathString given_, full_;
  std::optional<std::uint64_t> volume_;
  std::optional<IgnoredPaths> ignores_;  // with --gitignore
};

struct Progress {
  bool enabled = false;
  std::chrono::steady_clock::time_point last;
  Processor* processor = nullptr;
  const long* folders = nullptr;
  bool check = false;
  std::thread::id mainThread;
};
Progress progress;
// Threads that list folders ahead of each walk.
constexpr unsigned kListers = 2;
// Ends the walk in hand once a stop has been asked for.
std::atomic<bool> stopWalk{false};

// Runs between the search's steps and after each path: stops the search once a stop is asked
// for, prints results that are ready and, on a terminal, the progress line, ten times a second
// at most. The engine calls it from the workers too; those calls do nothing.
void betweenSteps() {
  if (std::this_thread::get_id() != progress.mainThread || progress.processor == nullptr) return;
  if (interrupted()) stopWalk = true;
  progress.processor->print(false);
  if (!progress.enabled) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - progress.last < std::chrono::milliseconds(100)) return;
  progress.last = now;
  const RunCounts& counts = progress.processor->counts();
  const std::string folders = count(*progress.folders, "%s folder", "%s folders");
  const std::string files = count(counts.seen, "%s file", "%s files");
  showProgress(
      progress.check
          ? trf("%s, %s probed, %s marked", {folders, files, std::to_string(counts.found)})
          : trf("%s, %s probed, %s changed", {folders, files, std::to_string(counts.changed)}));
}

// What a path that is neither a folder nor a regular file is, in words: the system's own reason
// where it could not be reached (permission denied, a name too long, a file where a folder
// should be), and what it is where it could.
std::string whyNotAFile(platform::FileSystemObject& fileSystem, const PathString& path) {
  // Taken from "/", a relative path would name another file than the one the user meant.
  std::error_code noCurrentFolder;
  if (!std::filesystem::path(path).is_absolute()) {
    static_cast<void>(std::filesystem::current_path(noCurrentFolder));
  }
  if (noCurrentFolder == std::errc::no_such_file_or_directory) {
    return "the current folder no longer exists";
  }
  if (noCurrentFolder) return noCurrentFolder.message();
  platform::SystemError error;
  if (fileSystem.IdentityOf(path, platform::LinkPolicy::Follow, error)) {
    return "not a regular file";
  }
  return error.notFound ? "no such file or folder" : error.message;
}

#ifndef _WIN32
// Where a relative name from a list leads when it is reached from the current folder one part
// at a time, never through a link, as a walk reaches what it finds: a name that another
// program turned into a path through a link (a folder swapped for one after the list was made)
// is passed over as the walk would pass over it.
struct ListedName {
  std::optional<platform::Folder> folder;      // a folder, to be walked
  std::optional<platform::FileLocation> file;  // anything else, to be probed through its folder
  std::string failure;                         // neither: why; empty when passed over
};

ListedName reachListedName(platform::FileSystemObject& fileSystem, const PathString& path) {
  ListedName reached;
  std::vector<PathString> parts;
  for (std::size_t begin = 0; begin < path.size();) {
    std::size_t end = begin;
    while (end < path.size() && !platform::isPathSeparator(path[end])) ++end;
    PathString part = path.substr(begin, end - begin);
    if (!part.empty() && part != BOMCUT_PATH(".")) parts.push_back(std::move(part));
    begin = end + 1;
  }
  platform::SystemError error;
  std::optional<platform::Folder> folder = fileSystem.OpenFolder(BOMCUT_PATH("."), error);
  for (std::size_t i = 0; folder && i < parts.size(); ++i) {
    std::optional<platform::Folder> below = fileSystem.OpenSubFolder(*folder, parts[i], error);
    if (below) {
      folder = std::move(below);
      continue;
    }
    if (i + 1 == parts.size() && error.isLink) {
      // Not a folder (or a link, which the probe passes over): a file of this folder.
      platform::FileLocation file(fileSystem.BuildPath(folder->Path(), parts[i]), folder->handle(),
                                  parts[i].size());
      if (fileSystem.FileExistsAt(file)) {
        reached.file = std::move(file);
      } else if (fileSystem.IdentityOfAt(file, platform::LinkPolicy::Refuse, error)) {
        reached.failure = "not a regular file";
      } else {
        reached.failure = error.notFound ? "no such file or folder" : error.message;
      }
      return reached;
    }
    if (error.isLink) return reached;
    folder.reset();
  }
  if (folder) {
    reached.folder = std::move(folder);
  } else {
    reached.failure = error.notFound ? "no such file or folder" : error.message;
  }
  return reached;
}
#endif

// What the run hands each path it was given to: the walk of a folder, the processor.
struct PathRun {
  platform::FileSystemObject& fileSystem;
  const Options& options;
  const std::vector<PathString>& masks;
  const PathString& searchMask;  // what the platform's own enumeration is asked for
  Processor& processor;
  long folders = 0;     // folders entered in this run, all walks together
  long onlineOnly = 0;  // files kept online only passed over unopened
  bool searchedFolders = false;

  // Walks a folder the user named, or a list did, from its handle.
  void walk(const PathString& path, const platform::Folder& folder) {
    searchedFolders = true;
    CliHost host(fileSystem, processor, options, masks, path, folder.Path(), folders, onlineOnly);
    if (options.oneFileSystem) {
      // Without its volume the walk could not tell where the file system ends.
      platform::SystemError error;
      const auto identity = fileSystem.FolderIdentity(folder, error);
      if (!identity) {
        processor.fail(path, "folder cannot be read: " + error.message);
        return;
      }
      host.stayOn(identity->volume);
    }
    stopWalk = false;
    // Two threads open and list the folders ahead of the walk, which then only goes through
    // their entries: on a tree of many small folders the walk, not the probes, is what the run
    // waits for (measured: 0.8x the time at 100,000 files, the same at 1,000,000).
    // A walk ended by a failure that is no one folder's (no memory left) has not seen all the
    // folder holds: the run fails, and says so in the folder's place.
    if (const std::optional<search::WalkFailure> failure =
            search::searchFolder(fileSystem, folder, searchMask, options.subfolders, host,
                                 {&stopWalk, betweenSteps, kListers})) {
      processor.fail(path, "search ended early: " + failure->reason());
    }
  }

  // A path from the command line, or a list's name (listed), to a walk or to the processor.
  void handle(const PathString& path, bool listed) {
    // Taken as it is, an empty path would be the current folder to some calls and nothing to
    // others.
    if (path.empty()) return processor.fail(path, "an empty path names no file or folder");
    // A list's names are taken as a walk takes the names it finds.
    if (listed) {
      if (std::string fault = listedNameFault(path); !fault.empty()) {
        return processor.fail(path, std::move(fault));
      }
      if (!options.followLinks && namesLink(path)) return;
#ifndef _WIN32
      if (!options.followLinks && !path.empty() && path.front() != '/') {
        const ListedName reached = reachListedName(fileSystem, path);
        if (reached.folder) {
          walk(path, *reached.folder);
        } else if (reached.file) {
          processor.add(*reached.file, path, true);
        } else if (!reached.failure.empty()) {
          processor.fail(path, reached.failure);
        }
        return;
      }
#endif
    }
    if (fileSystem.FolderExists(path)) {
      // Opened once: the walk goes on from this very folder, whatever is renamed meanwhile.
      platform::SystemError error;
      const std::optional<platform::Folder> folder = fileSystem.OpenFolder(path, error);
      if (!folder) {
        return processor.fail(path, error.notFound ? whyNotAFile(fileSystem, path)
                                                   : "folder cannot be read: " + error.message);
      }
      walk(path, *folder);
    } else if (fileSystem.FileExists(path)) {
      processor.add(platform::FileLocation(path), path, listed);
    } else {
      processor.fail(path, whyNotAFile(fileSystem, path));
    }
  }
};

// Every path in the order given, the list's names (from firstListed on) after the command
// line's, until a stop is asked for.
void handlePaths(PathRun& run, std::size_t firstListed) {
  const std::vector<PathString>& paths = run.options.paths;
  for (std::size_t index = 0; index < paths.size() && !interrupted(); ++index) {
    run.handle(paths[index], index >= firstListed);
    betweenSteps();
  }
}

}  // namespace

int run(const std::vector<PathString>& arguments) {
  // Before any file is opened, so that none can take the number of a closed standard stream.
  if (!prepareStandardStreams()) {
    writeErr("bomcut-cli: " + tr("a closed standard stream cannot be opened on /dev/null") + "\n");
    return kExitFailed;
  }
  ParseResult parsed = parseOptions(arguments);
  if (!parsed.error.empty()) {
    writeErr("bomcut-cli: " + trf("%s (see bomcut-cli --help)", {parsed.error}) + "\n");
    return kExitUsage;
  }
  Options& options = parsed.options;
  if (options.help || options.version) {
    writeOut(options.help
                 ? usageText()
                 : std::string("bomcut-cli ") + BOMCUT_VERSION + "\n" + BOMCUT_COPYRIGHT_LINE +
                       "\n" + tr("Free software under the MIT License; there is no warranty.") +
                       "\n");
    if (writeErrorReason().empty()) return kExitDone;
    writeErr("bomcut-cli: " + trf("write error: %s", {translated(writeErrorReason())}) + "\n");
    return kExitFailed;
  }
  // Before anything else: a file that an earlier run left half rewritten comes first.
  const std::vector<PathString> toRepair =
      options.repair ? options.paths : std::vector<PathString>{};
  const bool repaired =
      repairFirst(platform::sharedFileSystem(), toRepair, options.quiet, options.repair);
  if (options.repair) return repaired ? kExitDone : kExitFailed;
  if (const std::optional<int> filtered = runFilterIfAsked(options)) return *filtered;
  InterruptionGuard interruption;
  // The one file system of the run: every path, walk, probe and rewrite goes through it.
  platform::FileSystemObject& fileSystem = platform::sharedFileSystem();
#ifdef _WIN32
  // Only what the shell left unexpanded: a list's names are literal.
  options.paths = expandWildcards(options.paths, fileSystem);
#endif
  const std::size_t firstListed = options.paths.size();
  PathList list;
  if (options.filesFrom) {
    list = readPathList(*options.filesFrom, options.nullSeparated);
    for (PathString& path : list.names) options.paths.push_back(std::move(path));
  }
  interruption.workStarts();

  const std::vector<PathString> masks =
      options.masks.empty() ? std::vector<PathString>{BOMCUT_PATH("*.txt")} : options.masks;
  // One mask goes to the platform's own enumeration, with its dialect; several are matched
  // here against every entry.
  const PathString searchMask = masks.size() == 1 ? masks.front() : PathString(BOMCUT_PATH("*"));

  Processor processor(fileSystem, options);
  if (!list.failure.empty()) processor.fail(*options.filesFrom, list.failure);

  progress = Progress{};
  // Failures only, with --quiet: no line that would only be wiped again.
  progress.enabled = !options.quiet && stderrIsTerminal();
  progress.check = options.check;
  progress.last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  progress.processor = &processor;
  progress.mainThread = std::this_thread::get_id();
  const auto previousHandler = platform::setPendingEventsHandler(betweenSteps);

  PathRun paths{fileSystem, options, masks, searchMask, processor};
  progress.folders = &paths.folders;
  handlePaths(paths, firstListed);
  processor.print(true);
  processor.finish();
  platform::setPendingEventsHandler(previousHandler);
  progress.processor = nullptr;
  endProgress();

  if (!writeErrorReason().empty()) {
    writeErr("bomcut-cli: " + trf("write error: %s", {translated(writeErrorReason())}) + "\n");
  } else if (interrupted()) {
    writeErr("bomcut-cli: " + tr("interrupted; the files in work were finished") + "\n");
  }
  if (!options.quiet)
    writeErr(
        summaryLine(options, processor.counts(), masks, paths.searchedFolders, paths.onlineOnly));
  interruption.runEnds();
  if (interrupted()) return interruptionStatus();
  if (processor.counts().failed > 0) return kExitFailed;
  if (options.check && processor.counts().found > 0) return kExitFound;
  return kExitDone;
}

}  // namespace cli
