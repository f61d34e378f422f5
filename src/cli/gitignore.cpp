#include "cli/gitignore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/console.h"
#include "cli/git_files.h"
#include "cli/ignore_rules.h"

#ifdef _WIN32
#include <wchar.h>

#include "platform/long_path.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix_file.h"
#endif

// The rules are read and matched here, as git reads them, rather than asked of a library: the
// one at hand gave other answers than git's for re-included files in a subfolder, and none
// builds for Windows.
namespace cli {
namespace {

namespace fs = std::filesystem;
using Config = std::map<std::string, std::vector<std::string>>;

// Paths are kept as git writes them: UTF-8, '/' between the parts.
std::string generic(const platform::PathString& path) {
  std::string text = utf8(path);
#ifdef _WIN32
  std::replace(text.begin(), text.end(), '\\', '/');
#endif
  return text;
}

#ifdef _WIN32
// Long paths in the form the file API takes them.
platform::PathString native(const std::string& path) {
  return platform::win32ApiPath(fromUtf8(path));
}
#else
platform::PathString native(const std::string& path) { return fromUtf8(path); }
#endif

std::optional<std::string> environment(const char* name) {
#ifdef _WIN32
  const std::wstring wide(name, name + std::strlen(name));
  const wchar_t* value = _wgetenv(wide.c_str());
  if (value == nullptr) return std::nullopt;
  return utf8(value);
#else
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
#endif
}

std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

enum class Read { Absent, Done, Link, Failed };

// A file that git reads for its rules or its settings. Anything but a regular file there is a
// failure: a FIFO would hold the run for good. A link is followed, unless `noFollow` (git
// never follows a .gitignore that is a link).
// Rules and settings past this are no file a person wrote (git refuses a .gitignore of 100 MiB);
// an index may be larger.
constexpr std::uint64_t kMostRuleBytes = 100u << 20;

Read readFile(const std::string& path, bool noFollow, std::string& bytes, std::string& failure,
              std::uint64_t most = kMostRuleBytes) {
  bytes.clear();
  const auto tooLarge = [&] {
    failure = path + " is larger than " + std::to_string(most >> 20) + " MiB";
    return Read::Failed;
  };
#ifdef _WIN32
  std::error_code failed;
  const fs::path at(native(path));
  const fs::file_status seen = fs::symlink_status(at, failed);
  if (failed && failed != std::errc::no_such_file_or_directory &&
      failed != std::errc::not_a_directory) {
    failure = path + ": " + failed.message();
    return Read::Failed;
  }
  if (!fs::exists(seen)) return Read::Absent;
  if (fs::is_symlink(seen) && noFollow) return Read::Link;
  const fs::file_status target = fs::status(at, failed);
  if (failed || !fs::exists(target)) return Read::Absent;
  if (!fs::is_regular_file(target)) {
    failure = path + " is not a regular file";
    return Read::Failed;
  }
  if (fs::file_size(at, failed) > most && !failed) return tooLarge();
  std::ifstream in(at, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  if (!in && !in.eof()) {
    failure = path + ": it cannot be read";
    return Read::Failed;
  }
  bytes = all.str();
  return Read::Done;
#else
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
  const platform::FileDescriptor fd(::open(path.c_str(), flags));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Read::Absent;
    if (noFollow && errno == ELOOP) return Read::Link;
    failure = path + ": " + std::strerror(errno);
    return Read::Failed;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    failure = path + " is not a regular file";
    return Read::Failed;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failure = path + ": " + std::strerror(errno);
      return Read::Failed;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > most) return tooLarge();
  }
  return Read::Done;
#endif
}

bool isFolder(const std::string& path) {
  std::error_code failed;
  return fs::is_directory(fs::status(native(path), failed)) && !failed;
}

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return path.substr(0, slash == 0 ? 1 : 0);
#ifdef _WIN32
  // "C:/" keeps its slash.
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);
#endif
  return path.substr(0, slash);
}

// A path named in a file of git's, relative to the folder of that file.
std::string resolved(const std::string& named, const std::string& folder) {
  fs::path path(fromUtf8(named));
  if (path.is_relative() && !path.has_root_name() && !path.has_root_directory()) {
    path = fs::path(fromUtf8(folder)) / path;
  }
  std::string text = generic(path.lexically_normal().native());
  while (text.size() > 1 && text.back() == '/' && !(text.size() == 3 && text[1] == ':')) {
    text.pop_back();
  }
  return text;
}

std::string withHome(const std::string& path) {
  if (path.compare(0, 2, "~/") != 0) return path;
  const std::optional<std::string> home = environment("HOME");
#ifdef _WIN32
  if (!home) {
    if (const std::optional<std::string> profile = environment("USERPROFILE")) {
      return generic(fromUtf8(*profile)) + path.substr(1);
    }
  }
#endif
  return home ? *home + path.substr(1) : path;
}

// What git reads before any repository's own settings: the system's, then the user's.
struct UserSettings {
  Config values;
  std::string failure;
};

void readSettings(const std::string& path, Config& values, std::string& failure) {
  std::string bytes;
  if (readFile(path, false, bytes, failure) == Read::Done) readGitConfig(bytes, values);
}

UserSettings userSettings() {
  UserSettings settings;
  std::optional<std::string> home = environment("HOME");
#ifdef _WIN32
  if (!home) home = environment("USERPROFILE");
  if (home) home = generic(fromUtf8(*home));
#else
  if (!environment("GIT_CONFIG_NOSYSTEM") || !gitBoolean(*environment("GIT_CONFIG_NOSYSTEM"), true)) {
    const std::optional<std::string> system = environment("GIT_CONFIG_SYSTEM");
    readSettings(system ? *system : "/etc/gitconfig", settings.values, settings.failure);
  }
#endif
  if (const std::optional<std::string> global = environment("GIT_CONFIG_GLOBAL")) {
    if (!global->empty()) readSettings(*global, settings.values, settings.failure);
    return settings;
  }
  const std::optional<std::string> xdg = environment("XDG_CONFIG_HOME");
  if (xdg && !xdg->empty()) {
    readSettings(*xdg + "/git/config", settings.values, settings.failure);
  } else if (home) {
    readSettings(*home + "/.config/git/config", settings.values, settings.failure);
  }
  if (home) readSettings(*home + "/.gitconfig", settings.values, settings.failure);
  return settings;
}

std::string lastValue(const Config& values, const std::string& name) {
  const auto found = values.find(name);
  return found == values.end() || found->second.empty() ? std::string() : found->second.back();
}

// The folders from the top of a working tree down to the one in hand, each with its .gitignore;
// nothing below a folder that git ignores is ever asked of the files there, nor read.
struct Frame {
  std::string folder;  // relative to the top, empty or ending in '/'
  bool ignored = false;
  std::optional<IgnoreRules> rules;
  std::string failure;  // its rules cannot be read: nothing below can be decided
  bool entered = false;  // reached for what is inside it, not only asked about
};

struct Repository {
  std::string top;  // the working tree's full path, ending in '/'
  std::string failure;
  bool fold = false;
  std::vector<std::string> tracked;  // sorted; in lower case where fold
  // core.excludesFile, then info/exclude: asked after every .gitignore, the last first.
  std::vector<IgnoreRules> shared;
  std::vector<Frame> frames;

  IgnoreRules::Answer decide(const std::string& path, bool folder) const {
    const std::size_t name = path.find_last_of('/') + 1;
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
      if (!it->rules) continue;
      const IgnoreRules::Answer answer = it->rules->decide(path, name, folder, fold);
      if (answer != IgnoreRules::Answer::None) return answer;
    }
    for (auto it = shared.rbegin(); it != shared.rend(); ++it) {
      const IgnoreRules::Answer answer = it->decide(path, name, folder, fold);
      if (answer != IgnoreRules::Answer::None) return answer;
    }
    return IgnoreRules::Answer::None;
  }

  void readRules(Frame& frame) {
    std::string bytes;
    const std::string path = top + frame.folder + ".gitignore";
    if (readFile(path, true, bytes, frame.failure) == Read::Done) frame.rules.emplace(bytes, frame.folder);
  }

  // Frames left when the walk went on to a sibling, before it entered them: a folder's rules
  // are read when it is asked about, and taken again from here when it is entered.
  std::map<std::string, Frame, std::less<>> parked;

  // The frames of every folder down to `folder` (relative, empty or ending in '/').
  const Frame& reach(std::string_view folder) {
    while (!frames.empty() && folder.compare(0, frames.back().folder.size(), frames.back().folder) != 0) {
      if (!frames.back().entered) {
        std::string name = frames.back().folder;
        parked.insert_or_assign(std::move(name), std::move(frames.back()));
      }
      frames.pop_back();
    }
    if (frames.empty()) {
      frames.emplace_back();
      readRules(frames.back());
    }
    while (frames.back().folder.size() < folder.size()) {
      const Frame& above = frames.back();
      const std::string_view next = folder.substr(0, folder.find('/', above.folder.size()) + 1);
      if (const auto kept = parked.find(next); kept != parked.end()) {
        frames.push_back(std::move(kept->second));
        parked.erase(kept);
        frames.back().entered = true;
        continue;
      }
      Frame below;
      below.entered = true;
      below.folder = std::string(next);
      below.failure = above.failure;
      below.ignored = above.ignored;
      if (below.failure.empty() && !below.ignored) {
        std::string path = below.folder;
        path.pop_back();
        below.ignored = decide(path, true) == IgnoreRules::Answer::Ignored;
      }
      if (below.failure.empty() && !below.ignored) readRules(below);
      frames.push_back(std::move(below));
    }
    return frames.back();
  }

  bool tracks(const std::string& named, bool folder) const {
    const std::string path = fold ? lowered(named) : named;
    if (!folder) return std::binary_search(tracked.begin(), tracked.end(), path);
    const std::string below = path + "/";
    const auto found = std::lower_bound(tracked.begin(), tracked.end(), below);
    return found != tracked.end() && found->compare(0, below.size(), below) == 0;
  }
};

#ifndef _WIN32
// git reads a repository only for the user who owns it, or for root run through sudo for the
// user who ran sudo, unless safe.directory names it.
bool ownedHere(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return true;
  uid_t user = ::geteuid();
  if (user == 0) {
    if (const std::optional<std::string> sudo = environment("SUDO_UID")) {
      char* end = nullptr;
      const unsigned long value = std::strtoul(sudo->c_str(), &end, 10);
      if (end != sudo->c_str() && *end == '\0') user = static_cast<uid_t>(value);
    }
  }
  return info.st_uid == user;
}
#endif

#ifndef _WIN32
bool declaredSafe(const Config& settings, const std::string& top) {
  const auto found = settings.find("safe.directory");
  if (found == settings.end()) return false;
  bool safe = false;
  for (const std::string& value : found->second) {
    if (value.empty()) {
      safe = false;
    } else if (value == "*" || resolved(withHome(value), "/") == top) {
      safe = true;
    }
  }
  return safe;
}
#endif

// Where the repository of a working tree keeps its files, from its ".git": the folder itself,
// or the one a ".git" file names (a worktree, a submodule). Empty where there is none, as git
// would have it: HEAD there, and objects and refs in the folder they share.
struct Place {
  std::string gitFolder, common, gitFile;
};

std::optional<Place> gitFolderOf(const std::string& folder) {
  Place place;
  const std::string dotGit = folder + "/.git";
  std::error_code failed;
  const fs::file_status status = fs::status(native(dotGit), failed);
  if (failed || !fs::exists(status)) return std::nullopt;
  if (fs::is_directory(status)) {
    place.gitFolder = dotGit;
  } else if (fs::is_regular_file(status)) {
    std::string bytes;
    std::string failure;
    if (readFile(dotGit, false, bytes, failure) != Read::Done || bytes.compare(0, 8, "gitdir: ") != 0) {
      return std::nullopt;
    }
    std::string named = bytes.substr(8);
    while (!named.empty() && (named.back() == '\n' || named.back() == '\r')) named.pop_back();
    place.gitFolder = resolved(named, folder);
    place.gitFile = dotGit;
  } else {
    return std::nullopt;
  }
  place.common = place.gitFolder;
  std::string bytes;
  std::string failure;
  if (readFile(place.gitFolder + "/commondir", false, bytes, failure) == Read::Done) {
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
    place.common = resolved(bytes, place.gitFolder);
  }
  const fs::file_status head = fs::symlink_status(native(place.gitFolder + "/HEAD"), failed);
  if (failed || !fs::exists(head) || !isFolder(place.common + "/objects") ||
      !isFolder(place.common + "/refs")) {
    return std::nullopt;
  }
  return place;
}

}  // namespace

struct IgnoredPaths::State {
  std::string start;    // the walk's name of its folder (generic)
  std::string real;     // that folder's full path, every link resolved (generic)
  std::string failure;  // set when that path cannot be had
  bool entered = false;
  std::optional<UserSettings> settings;
  // The repositories that hold the folder in hand, outermost first; a walk goes depth first,
  // so the ones of a subtree it has left are never needed again.
  std::vector<Repository> open;

  std::string real_scratch, relative_scratch;

  std::string realPath(const platform::PathString& path) const {
    std::string text;
    realPathInto(path, text);
    return text;
  }
  void realPathInto(const platform::PathString& path, std::string& text) const {
    text.assign(real);
#ifdef _WIN32
    const std::string named = generic(path);
    text.append(named, std::min(start.size(), named.size()));
#else
    text.append(path, std::min(start.size(), path.size()));
#endif
  }

  const UserSettings& user() {
    if (!settings) settings = userSettings();
    return *settings;
  }

  // The repository whose working tree is `folder` (full, generic), if it has one.
  std::optional<Repository> openAt(const std::string& folder) {
    const std::optional<Place> place = gitFolderOf(folder);
    if (!place) return std::nullopt;
    Repository found;
    found.top = folder.back() == '/' ? folder : folder + "/";
    const auto fail = [&found](std::string reason) {
      found.failure = std::move(reason);
      return std::move(found);
    };
    const UserSettings& settings = user();
#ifndef _WIN32
    if ((!ownedHere(folder) || !ownedHere(place->gitFolder) ||
         (!place->gitFile.empty() && !ownedHere(place->gitFile))) &&
        !declaredSafe(settings.values, folder)) {
      return fail("detected dubious ownership in repository at '" + folder +
                  "': it is another user's, and git reads it only for its owner");
    }
#endif
    if (!settings.failure.empty()) return fail("git's settings cannot be read: " + settings.failure);
    Config values = settings.values;
    std::string failure;
    readSettings(place->common + "/config", values, failure);
    if (!failure.empty()) return fail("the repository's settings cannot be read: " + failure);
    found.fold = gitBoolean(lastValue(values, "core.ignorecase"), false);
    std::string excludes = lastValue(values, "core.excludesfile");
    if (excludes.empty()) {
      const std::optional<std::string> xdg = environment("XDG_CONFIG_HOME");
      excludes = xdg && !xdg->empty() ? *xdg + "/git/ignore" : "~/.config/git/ignore";
    }
    std::string bytes;
    for (const std::string& path : {withHome(excludes), place->common + "/info/exclude"}) {
      const Read read = readFile(path, false, bytes, failure);
      if (read == Read::Failed) return fail("what the repository ignores cannot be read: " + failure);
      if (read == Read::Done) found.shared.emplace_back(bytes, std::string());
    }
    const std::size_t hashSize =
        lowered(lastValue(values, "extensions.objectformat")) == "sha256" ? 32 : 20;
    const Read index = readFile(place->gitFolder + "/index", false, bytes, failure,
                                std::numeric_limits<std::uint64_t>::max());
    if (index == Read::Failed) return fail("the repository's index cannot be read: " + failure);
    if (index == Read::Done && !readGitIndex(bytes, hashSize, found.tracked, failure)) {
      return fail("the repository's index cannot be read: " + failure);
    }
    if (found.fold) {
      for (std::string& path : found.tracked) path = lowered(path);
      std::sort(found.tracked.begin(), found.tracked.end());
    }
    return found;
  }
};

bool gitignoreAvailable() { return true; }

IgnoredPaths::IgnoredPaths(const platform::PathString& start) : state_(std::make_unique<State>()) {
  state_->start = generic(start);
  std::error_code failed;
  const fs::path real = fs::canonical(fs::path(start), failed);
#ifdef _WIN32
  state_->real = generic(platform::ordinaryPath(real.native()));
#else
  state_->real = generic(real.native());
#endif
  if (failed) state_->failure = "its full path cannot be had: " + failed.message();
  while (state_->real.size() > 1 && state_->real.back() == '/') state_->real.pop_back();
}

IgnoredPaths::~IgnoredPaths() = default;

void IgnoredPaths::enter(const platform::PathString& folder) {
  State& state = *state_;
  if (!state.failure.empty()) return;
  const std::string real = state.realPath(folder);
  const std::string below = real + "/";
  while (!state.open.empty() && below.compare(0, state.open.back().top.size(), state.open.back().top) != 0) {
    state.open.pop_back();
  }
  if (!state.entered) {
    // The start folder may lie anywhere in a working tree: the nearest above that has one.
    state.entered = true;
    for (std::string at = real;; at = parentOf(at)) {
      if (std::optional<Repository> found = state.openAt(at)) {
        state.open.push_back(std::move(*found));
        break;
      }
      if (parentOf(at) == at || parentOf(at).empty()) break;
    }
    return;
  }
  // A folder that holds ".git", a folder or a file, is the working tree of a repository of
  // its own, with its own rules.
  std::error_code failed;
  if (!fs::exists(fs::symlink_status(native(below + ".git"), failed))) return;
  if (std::optional<Repository> found = state.openAt(real)) state.open.push_back(std::move(*found));
}

IgnoredPaths::Verdict IgnoredPaths::of(const platform::PathString& path, bool folder) {
  State& state = *state_;
  Verdict verdict;
  if (!state.failure.empty()) {
    verdict.failure = "what the repository ignores cannot be known: " + state.failure;
    return verdict;
  }
  // Asked for every file of a walk: kept in strings of the state's own, which keep their room.
  std::string& real = state.real_scratch;
  state.realPathInto(path, real);
  Repository* holder = nullptr;
  for (auto it = state.open.rbegin(); it != state.open.rend() && holder == nullptr; ++it) {
    if (real.compare(0, it->top.size(), it->top) == 0) holder = &*it;
  }
  if (holder == nullptr) return verdict;
  if (!holder->failure.empty()) {
    verdict.failure = holder->failure;
    return verdict;
  }
  std::string& relative = state.relative_scratch;
  relative.assign(real, holder->top.size());
  if (relative.empty()) return verdict;
  const std::size_t name = relative.find_last_of('/') + 1;
  const Frame& above = holder->reach(std::string_view(relative).substr(0, name));
  if (!above.failure.empty()) {
    verdict.failure = "what the repository ignores cannot be read: " + above.failure;
    return verdict;
  }
  bool ignored = above.ignored || holder->decide(relative, folder) == IgnoreRules::Answer::Ignored;
  if (!ignored && folder) {
    // Its rules are read now: a folder whose rules cannot be read is not entered.
    relative += '/';
    const Frame& own = holder->reach(relative);
    relative.pop_back();
    const std::string failure = own.failure;
    // Only asked about: parked again once the walk goes on to a sibling.
    holder->frames.back().entered = false;
    if (!failure.empty()) {
      verdict.failure = "what the repository ignores cannot be read: " + failure;
      return verdict;
    }
  }
  // What is tracked stays, and so does a folder that holds anything tracked.
  verdict.ignored = ignored && !holder->tracks(relative, folder);
  return verdict;
}

}  // namespace cli
