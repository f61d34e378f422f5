#include "cli/gitignore.h"

#ifdef BOMCUT_HAVE_LIBGIT2
#include <git2.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>
#endif

namespace cli {

#ifdef BOMCUT_HAVE_LIBGIT2

namespace {

std::string lastGitError(const char* doing) {
  const git_error* error = git_error_last();
  return std::string(doing) + ": " +
         (error != nullptr && error->message != nullptr ? error->message : "unknown error");
}

// One repository with a working tree, and its index, which says what is tracked.
struct Repository {
  std::string workdir;  // its full real path, ending in '/'
  git_repository* repository = nullptr;
  git_index* index = nullptr;
  std::string failure;  // why it cannot be asked; then nothing under it can be decided

  Repository() = default;
  Repository(Repository&& other) noexcept
      : workdir(std::move(other.workdir)),
        repository(std::exchange(other.repository, nullptr)),
        index(std::exchange(other.index, nullptr)),
        failure(std::move(other.failure)) {}
  Repository& operator=(Repository&&) = delete;
  ~Repository() {
    git_index_free(index);
    git_repository_free(repository);
  }
};

// The repository that holds a folder, found upwards (search) or only in the folder itself;
// nothing when there is none, or one with a failure.
std::optional<Repository> openRepository(const std::string& folder, bool search) {
  Repository found;
  const int status = git_repository_open_ext(&found.repository, folder.c_str(),
                                             search ? 0 : GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
  if (status == GIT_ENOTFOUND) return std::nullopt;
  if (status < 0) {
    found.failure = lastGitError("the repository cannot be read");
    found.workdir = folder + "/";
    return found;
  }
  const char* workdir = git_repository_workdir(found.repository);
  // A bare repository has no files of its own to ignore.
  if (workdir == nullptr) return std::nullopt;
  found.workdir = workdir;
  if (found.workdir.empty() || found.workdir.back() != '/') found.workdir += '/';
  if (git_repository_index(&found.index, found.repository) < 0) {
    found.failure = lastGitError("the repository's index cannot be read");
  }
  return found;
}

// Why a file that git reads for its rules must not be read: the library opens it by name and
// waits on a FIFO for good, so anything but a regular file (or nothing) there is a failure.
std::string notReadable(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return {};
  return S_ISREG(file.st_mode) ? std::string() : path + " is not a regular file";
}

// The repository's own list of what it ignores, and the .gitignore files in the folders from
// its working tree down to a folder, which git reads for what is in that folder.
std::string unreadableRules(const Repository& repository, const std::string& folder) {
  std::string reason =
      notReadable(std::string(git_repository_path(repository.repository)) + "info/exclude");
  for (std::size_t end = repository.workdir.size() - 1; reason.empty() && end != std::string::npos;
       end = folder.find('/', end + 1)) {
    reason = notReadable(folder.substr(0, end) + "/.gitignore");
  }
  return reason.empty() ? notReadable(folder + "/.gitignore") : reason;
}

}  // namespace

struct IgnoredPaths::State {
  std::string start;    // the walk's name of its folder
  std::string real;     // that folder's full path, every link resolved, as git knows it
  std::string failure;  // set when that path cannot be had
  bool entered = false;
  // The repositories that hold the folder in hand, outermost first; a walk goes depth first,
  // so the ones of a subtree it has left are never needed again.
  std::vector<Repository> open;
  // The folders whose rules cannot be read, each ending in '/', and why: nothing below them
  // can be decided.
  std::vector<std::pair<std::string, std::string>> unreadable;

  std::string realPath(const std::string& path) const {
    return real + path.substr(std::min(start.size(), path.size()));
  }
};

bool gitignoreAvailable() { return true; }

IgnoredPaths::IgnoredPaths(const platform::PathString& start) : state_(std::make_unique<State>()) {
  git_libgit2_init();
  state_->start = start;
  std::error_code failed;
  state_->real = std::filesystem::canonical(start, failed).string();
  if (failed) state_->failure = "its full path cannot be had: " + failed.message();
}

IgnoredPaths::~IgnoredPaths() {
  state_->open.clear();
  git_libgit2_shutdown();
}

void IgnoredPaths::enter(const platform::PathString& folder) {
  State& state = *state_;
  if (!state.failure.empty()) return;
  const std::string real = state.realPath(folder);
  const std::string below = real + "/";
  const auto holds = [&below](const std::string& prefix) {
    return below.compare(0, prefix.size(), prefix) == 0;
  };
  while (!state.open.empty() && !holds(state.open.back().workdir)) state.open.pop_back();
  while (!state.unreadable.empty() && !holds(state.unreadable.back().first)) {
    state.unreadable.pop_back();
  }
  // A folder that holds ".git", a folder or a file, is the working tree of a repository of
  // its own, with its own rules; the start folder may lie anywhere in one.
  struct stat entry {};
  const bool start = !state.entered;
  state.entered = true;
  if (start || lstat((real + "/.git").c_str(), &entry) == 0) {
    if (std::optional<Repository> found = openRepository(real, start)) {
      state.open.push_back(std::move(*found));
    }
  }
  if (state.open.empty() || !state.open.back().failure.empty()) return;
  std::string reason =
      start ? unreadableRules(state.open.back(), real) : notReadable(real + "/.gitignore");
  if (!reason.empty()) state.unreadable.emplace_back(below, std::move(reason));
}

IgnoredPaths::Verdict IgnoredPaths::of(const platform::PathString& path, bool folder) {
  State& state = *state_;
  Verdict verdict;
  if (!state.failure.empty()) {
    verdict.failure = "what the repository ignores cannot be known: " + state.failure;
    return verdict;
  }
  const std::string real = state.realPath(path);
  const Repository* holder = nullptr;
  for (auto it = state.open.rbegin(); it != state.open.rend() && holder == nullptr; ++it) {
    if (real.compare(0, it->workdir.size(), it->workdir) == 0) holder = &*it;
  }
  if (holder == nullptr) return verdict;
  if (!holder->failure.empty()) {
    verdict.failure = holder->failure;
    return verdict;
  }
  const std::string relative = real.substr(holder->workdir.size());
  if (relative.empty()) return verdict;
  for (const auto& [prefix, reason] : state.unreadable) {
    if (real.compare(0, prefix.size(), prefix) == 0) {
      verdict.failure = "what the repository ignores cannot be read: " + reason;
      return verdict;
    }
  }
  // Asked of a folder, the library may read the rules inside it too.
  if (std::string reason = folder ? notReadable(real + "/.gitignore") : std::string();
      !reason.empty()) {
    verdict.failure = "what the repository ignores cannot be read: " + reason;
    return verdict;
  }
  int ignored = 0;
  if (git_ignore_path_is_ignored(&ignored, holder->repository, relative.c_str()) < 0) {
    verdict.failure = lastGitError("what the repository ignores cannot be read");
    return verdict;
  }
  if (ignored == 0) return verdict;
  // What is tracked stays, and so does a folder that holds anything tracked.
  std::size_t position = 0;
  const bool tracked =
      folder ? git_index_find_prefix(&position, holder->index, (relative + "/").c_str()) == 0
             : git_index_find(&position, holder->index, relative.c_str()) == 0;
  verdict.ignored = !tracked;
  return verdict;
}

#else

struct IgnoredPaths::State {};

bool gitignoreAvailable() { return false; }

IgnoredPaths::IgnoredPaths(const platform::PathString&) : state_(std::make_unique<State>()) {}
IgnoredPaths::~IgnoredPaths() = default;
void IgnoredPaths::enter(const platform::PathString&) {}
IgnoredPaths::Verdict IgnoredPaths::of(const platform::PathString&, bool) {
  Verdict verdict;
  verdict.failure = "--gitignore is not available in this build";
  return verdict;
}

#endif

}  // namespace cli
