#include "cli/runner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "cli/console.h"
#include "engine/bom_probe.h"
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

// The native file system without the folders that --exclude names, so that the search,
// unchanged, never enters them.
class ExcludingFileSystem final : public platform::FileSystemObject {
 public:
  ExcludingFileSystem(platform::FileSystemObject& inner, const std::vector<PathString>& excludes)
      : inner_(inner), excludes_(excludes) {}

  bool FileExists(const PathString& path) override { return inner_.FileExists(path); }
  bool FolderExists(const PathString& path) override { return inner_.FolderExists(path); }
  std::optional<platform::Folder> GetFolder(const PathString& path) override {
    return inner_.GetFolder(path);
  }
  PathString BuildPath(const PathString& path, const PathString& name) override {
    return inner_.BuildPath(path, name);
  }
  std::optional<std::vector<platform::Folder>> SubFolders(const platform::Folder& folder) override {
    auto folders = inner_.SubFolders(folder);
    if (!folders) return folders;
    std::vector<platform::Folder> kept;
    for (auto& sub : *folders) {
      if (!matchesAny(excludes_, lastComponent(sub.Path()))) kept.push_back(std::move(sub));
    }
    return kept;
  }
  std::unique_ptr<platform::DirectoryEnumeration> FindFirst(const PathString& pattern) override {
    return inner_.FindFirst(pattern);
  }
  std::unique_ptr<platform::File> OpenForReading(const PathString& path,
                                                 platform::SystemError& error) override {
    return inner_.OpenForReading(path, error);
  }
  std::unique_ptr<platform::File> OpenExclusive(const PathString& path,
                                                platform::SystemError& error) override {
    return inner_.OpenExclusive(path, error);
  }

 private:
  platform::FileSystemObject& inner_;
  const std::vector<PathString>& excludes_;
};

enum class Outcome { Pending, Unmarked, Marked, Changed, Failed };

struct Task {
  PathString path;   // as the file system has it
  PathString shown;  // as the user gave it
  std::atomic<Outcome> outcome{Outcome::Pending};
  std::string reason;
};

// Probes and, unless only checking, rewrites the files handed to it, several at a time;
// the results are printed in the order the files were handed in.
class Processor {
 public:
  Processor(const Options& options) : options_(options) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int workers = options.jobs > 0 ? options.jobs : static_cast<int>(cores);
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }

  ~Processor() { finish(); }

  void add(PathString path, PathString shown) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.emplace_back();
      tasks_.back().path = std::move(path);
      tasks_.back().shown = std::move(shown);
    }
    wake_.notify_one();
  }

  void fail(PathString shown, std::string reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.emplace_back();
    tasks_.back().shown = std::move(shown);
    tasks_.back().reason = std::move(reason);
    tasks_.back().outcome = Outcome::Failed;
  }

  // Prints every result that is ready, in order; with wait, every result.
  void print(bool wait) {
    for (;;) {
      Task* task = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (printed_ == tasks_.size()) return;
        task = &tasks_[printed_];
        if (task->outcome == Outcome::Pending) {
          if (!wait) return;
          done_.wait(lock, [&] { return task->outcome != Outcome::Pending; });
        }
        ++printed_;
      }
      report(*task);
    }
  }

  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) return;
      closed_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
  }

  long changed = 0, found = 0, failed = 0, seen = 0;

 private:
  void work() {
    for (;;) {
      Task* task = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return closed_ || next_ < tasks_.size(); });
        while (next_ < tasks_.size() && tasks_[next_].outcome != Outcome::Pending) ++next_;
        if (next_ >= tasks_.size()) {
          if (closed_) return;
          continue;
        }
        task = &tasks_[next_++];
      }
      process(*task);
      { std::lock_guard<std::mutex> lock(mutex_); }
      done_.notify_all();
    }
  }

  void process(Task& task) {
    const engine::FileBomResult probe = engine::getFileBOM(task.path);
    if (probe.error) {
      task.reason = probe.error->description;
      task.outcome = Outcome::Failed;
      return;
    }
    if (!engine::isBOM(probe.bytes)) {
      task.outcome = Outcome::Unmarked;
      return;
    }
    if (options_.check) {
      task.outcome = Outcome::Marked;
      return;
    }
    std::error_code dateError;
    const std::filesystem::path file(task.path);
    const auto modified = options_.keepDate ? std::filesystem::last_write_time(file, dateError)
                                            : std::filesystem::file_time_type();
    if (!engine::removeFileBOM(task.path)) {
      task.reason = whyNotRewritten(task.path);
      task.outcome = Outcome::Failed;
      return;
    }
    if (options_.keepDate && !dateError) {
      std::filesystem::last_write_time(file, modified, dateError);
      if (dateError) {
        task.reason =
            "rewritten, but the modification time could not be kept: " + dateError.message();
        task.outcome = Outcome::Failed;
        return;
      }
    }
    task.outcome = Outcome::Changed;
  }

  // The engine answers with a truth value only; the reason is asked of the system afresh.
  static std::string whyNotRewritten(const PathString& path) {
    const engine::FileBomResult probe = engine::getFileBOM(path);
    if (probe.error) return probe.error->description;
    if (!engine::isBOM(probe.bytes)) return "the file no longer begins with the mark";
    platform::SystemError error;
    if (!platform::sharedFileSystem().OpenExclusive(path, error)) return error.message;
    return "the file could not be rewritten";
  }

  void report(const Task& task) {
    ++seen;
    const char end = options_.nullSeparated ? '\0' : '\n';
    switch (task.outcome.load()) {
      case Outcome::Changed:
        ++changed;
        if (!options_.quiet) writeOut(utf8(task.shown) + end);
        break;
      case Outcome::Marked:
        ++found;
        if (!options_.quiet) writeOut(utf8(task.shown) + end);
        break;
      case Outcome::Failed:
        ++failed;
        writeErr("bomcut-cli: " + utf8(task.shown) + ": " + task.reason + "\n");
        break;
      default:
        break;
    }
  }

  const Options& options_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Task> tasks_;
  std::size_t next_ = 0, printed_ = 0;
  bool closed_ = false;
  std::vector<std::thread> threads_;
};

// Hands every file that the search offers, and that matches a mask and no exclusion, to the
// processor, under the name it has relative to the folder as the user wrote it.
class CliHost final : public search::SearchHost {
 public:
  CliHost(Processor& processor, const Options& options, const std::vector<PathString>& masks,
          PathString given, PathString full)
      : processor_(processor),
        options_(options),
        masks_(masks),
        given_(std::move(given)),
        full_(std::move(full)) {}

  void onFindFOlder(const PathString&) override { ++folders; }
  void onFindFile(const PathString& FileName) override {
    const PathString name = lastComponent(FileName);
    if (masks_.size() > 1 && !matchesAny(masks_, name)) return;
    if (matchesAny(options_.excludes, name)) return;
    PathString rest = FileName.substr(std::min(full_.size(), FileName.size()));
    while (!rest.empty() && platform::isPathSeparator(rest.front())) rest.erase(0, 1);
    processor_.add(FileName, platform::joinPath(given_, rest));
  }

  long folders = 0;

 private:
  Processor& processor_;
  const Options& options_;
  const std::vector<PathString>& masks_;
  PathString given_, full_;
};

struct Progress {
  bool enabled = false;
  std::chrono::steady_clock::time_point start, last;
  Processor* processor = nullptr;
  const long* folders = nullptr;
  bool shown = false;
  std::thread::id mainThread;
};
Progress progress;

// Runs between the search's steps: prints results that are ready and, on a terminal, the
// progress line. The engine calls it from the workers too; those calls do nothing.
void betweenSteps() {
  if (std::this_thread::get_id() != progress.mainThread || progress.processor == nullptr) return;
  progress.processor->print(false);
  if (!progress.enabled) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - progress.start < std::chrono::seconds(1) ||
      now - progress.last < std::chrono::milliseconds(100)) {
    return;
  }
  progress.last = now;
  progress.shown = true;
  writeErr("\r\x1b[K" + std::to_string(progress.folders ? *progress.folders : 0) + " folders, " +
           std::to_string(progress.processor->seen) + " files, " +
           std::to_string(progress.processor->changed) + " changed");
}

std::vector<PathString> readPathList(const PathString& source, std::string& error) {
  std::vector<PathString> paths;
  std::string line;
  if (source == BOMCUT_PATH("-")) {
    while (readStdinLine(line)) {
      if (!line.empty()) paths.push_back(fromUtf8(line));
    }
    return paths;
  }
  std::ifstream in{std::filesystem::path(source)};
  if (!in) {
    error = "cannot read " + utf8(source);
    return paths;
  }
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths.push_back(fromUtf8(line));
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
    writeOut(std::string("bomcut-cli ") + BOMCUT_VERSION + "\n");
    return kExitDone;
  }
  if (options.filesFrom) {
    std::string error;
    for (auto& path : readPathList(*options.filesFrom, error)) options.paths.push_back(path);
    if (!error.empty()) {
      writeErr("bomcut-cli: " + error + "\n");
      return kExitUsage;
    }
  }
  const std::vector<PathString> masks =
      options.masks.empty() ? std::vector<PathString>{BOMCUT_PATH("*.txt")} : options.masks;
  // One mask goes to the platform's own enumeration, with its dialect; several are matched
  // here against every entry.
  const PathString searchMask = masks.size() == 1 ? masks.front() : PathString(BOMCUT_PATH("*"));

  platform::FileSystemObject& native = platform::sharedFileSystem();
  ExcludingFileSystem excluding(native, options.excludes);
  platform::ScopedFileSystemOverride useExcluding(excluding);

  Processor processor(options);
  long folders = 0;
  progress = Progress{};
  progress.enabled = stderrIsTerminal();
  progress.start = progress.last = std::chrono::steady_clock::now();
  progress.processor = &processor;
  progress.folders = &folders;
  progress.mainThread = std::this_thread::get_id();
  const auto previousHandler = platform::setPendingEventsHandler(betweenSteps);

  for (const PathString& path : options.paths) {
    if (native.FolderExists(path)) {
      const auto folder = native.GetFolder(path);
      if (!folder) {
        processor.fail(path, "the folder cannot be opened");
        continue;
      }
      CliHost host(processor, options, masks, path, folder->Path());
      search::searchFiles(path, searchMask, options.subfolders, host);
      folders += host.folders;
    } else if (native.FileExists(path)) {
      processor.add(path, path);
    } else {
      processor.fail(path, "no such file or folder");
    }
    processor.print(false);
  }
  processor.print(true);
  processor.finish();
  platform::setPendingEventsHandler(previousHandler);
  progress.processor = nullptr;
  if (progress.shown) writeErr("\r\x1b[K");

  if (!options.quiet) {
    if (options.check) {
      writeErr(std::to_string(processor.found) + " files carry the mark, " +
               std::to_string(processor.failed) + " failed\n");
    } else {
      writeErr(std::to_string(processor.changed) + " files changed, " +
               std::to_string(processor.failed) + " failed\n");
    }
  }
  if (processor.failed > 0) return kExitFailed;
  if (options.check && processor.found > 0) return kExitFound;
  return kExitDone;
}

}  // namespace cli
