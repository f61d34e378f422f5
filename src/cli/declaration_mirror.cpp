#include "cli/declaration_mirror.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix_file.h"
#endif

#include "cli/console.h"

#ifdef BOMCUT_HAVE_EDITORCONFIG
#include <editorconfig/editorconfig.h>
#endif

namespace cli {
namespace {

namespace fs = std::filesystem;

std::string randomHex() {
  std::random_device random;
  const std::uint64_t value = (std::uint64_t(random()) << 32) ^ random();
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int shift = 60; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 15];
  return text;
}

// The library's reading of the declarations above `file`, which it wants as a full path with
// forward slashes, in the code page the process runs in (UTF-8).
struct Reading {
  int status = 0;
  std::string errorFile;
  std::string charset;
  bool probed = false;
  std::string refused;  // not given to the library, and why
};

#ifdef BOMCUT_HAVE_EDITORCONFIG

std::string libraryPath(const platform::PathString& path) {
  std::string text = utf8(path);
#ifdef _WIN32
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
#endif
  return text;
}

Reading readFor(const platform::PathString& file, const std::string& fileName,
                const std::string& probeKey) {
  Reading reading;
  // The library copies each section's pattern, after the folder's path escaped (up to twice its
  // length), into a buffer of 8,194 bytes on its stack, and never checks: a section name may be
  // 4,096 bytes long, so a longer path than this below the topmost .editorconfig would overrun it.
  constexpr std::size_t kLongestForTheLibrary = 2000;
  const std::string path = libraryPath(file);
  if (path.size() > kLongestForTheLibrary) {
    reading.status = -1;
    reading.refused = "its path is too long to be matched against the .editorconfig sections";
    return reading;
  }
#ifdef _WIN32
  // On Windows the library asks the system whether the path is relative, through the ANSI
  // functions, whose code page tables are not known to be safe to use from several threads at
  // once: on a loaded machine a full path was once said not to be one. One call at a time.
  static std::mutex oneAtATime;
  const std::lock_guard<std::mutex> lock(oneAtATime);
#endif
  const editorconfig_handle handle = editorconfig_handle_init();
  if (handle == nullptr) {
    reading.status = EDITORCONFIG_PARSE_MEMORY_ERROR;
    return reading;
  }
  editorconfig_handle_set_conf_file_name(handle, fileName.c_str());
  reading.status = editorconfig_parse(path.c_str(), handle);
  if (reading.status > 0) {
    const char* where = editorconfig_handle_get_err_file(handle);
    if (where != nullptr) reading.errorFile = where;
  } else if (reading.status == 0) {
    for (int i = 0, count = editorconfig_handle_get_name_value_count(handle); i < count; ++i) {
      const char* name = nullptr;
      const char* value = nullptr;
      editorconfig_handle_get_name_value(handle, i, &name, &value);
      // The library gives the names, and the values of the properties it knows, in lower case.
      const std::string property = name;
      if (property == "charset") reading.charset = value;
      if (property == probeKey) reading.probed = true;
    }
  }
  editorconfig_handle_destroy(handle);
  return reading;
}

std::string readingError(const Reading& reading, const std::string& shown) {
  if (!reading.refused.empty()) return reading.refused;
  if (reading.status > 0) {
    return shown + " cannot be read: an error in line " + std::to_string(reading.status);
  }
  return std::string(".editorconfig cannot be read: ") + editorconfig_get_error_msg(reading.status);
}

#else

Reading readFor(const platform::PathString&, const std::string&, const std::string&) {
  return Reading{-1, {}, {}, false};
}

std::string readingError(const Reading&, const std::string&) {
  return "--editorconfig is not available in this build";
}

#endif

}  // namespace

#ifndef _WIN32
namespace {

constexpr char kFolderPrefix[] = "bomcut-";

bool mirrorName(const std::string& name) {
  constexpr std::size_t prefix = sizeof kFolderPrefix - 1;
  if (name.size() != prefix + 16 || name.compare(0, prefix, kFolderPrefix) != 0) return false;
  return name.find_first_not_of("0123456789abcdef", prefix) == std::string::npos;
}

// A folder of this user's alone, as a private one is made: another user's, or one that others
// may write to, is never taken for one.
bool ownPrivateFolder(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

// The folder that `fd` is open on is still the one named `name` in `parent`, and not removed.
bool stillNamed(int parent, const std::string& name, int fd) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && open.st_nlink > 0 &&
         ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// The names in the folder that `fd` is open on, but "." and "..", read through a descriptor of
// its own so that `fd` stays open and at its place; nothing when it cannot be read.
std::vector<std::string> namesIn(int fd) {
  std::vector<std::string> names;
  const int listed = ::dup(fd);
  if (listed < 0) return names;
  DIR* folder = ::fdopendir(listed);
  if (folder == nullptr) {
    ::close(listed);
    return names;
  }
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(folder);
  return names;
}

// Empties a private folder through its descriptor, never by a path that a link could turn.
void removeInside(int fd, int depth) {
  for (const std::string& name : namesIn(fd)) {
    if (::unlinkat(fd, name.c_str(), 0) == 0 || depth > 64) continue;
    const platform::FileDescriptor below(
        ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (below.get() < 0) continue;
    removeInside(below.get(), depth + 1);
    ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
}

// Removes the folder named `name` in `parent` that `fd` is open on, and locked by this run.
void removeFolder(int parent, const std::string& name, int fd) {
  removeInside(fd, 0);
  if (stillNamed(parent, name, fd)) ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// What killed runs of this user left in the temporary folder: a private folder of the mirror's
// name whose run holds no lock on it any more is no run's.
void removeLeftovers(int temporary) {
  for (const std::string& name : namesIn(temporary)) {
    if (!mirrorName(name)) continue;
    const platform::FileDescriptor left(
        ::openat(temporary, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (left.get() < 0 || !ownPrivateFolder(left.get())) continue;
    if (::flock(left.get(), LOCK_EX | LOCK_NB) != 0) continue;
    removeFolder(temporary, name, left.get());
  }
}

// Whether no other user can change where a full path leads: every folder on it, from the root
// down, is root's or this user's, and no one else may write to it, or only under the sticky
// bit, which keeps others from renaming what this user owns there.
bool pathHeldHere(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  for (std::size_t end = 0;; end = path.find('/', end + 1)) {
    const std::string part = end == 0 ? "/" : path.substr(0, end);
    struct stat info {};
    if (::lstat(part.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) return false;
    if ((info.st_mode & 022) != 0 && (info.st_mode & S_ISVTX) == 0) return false;
    if (end == std::string::npos) return true;
  }
}

// The descriptor of a folder below `fd`, made where it is not there yet.
int folderBelow(int fd, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  if (::mkdirat(fd, name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  return ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace
#endif

DeclarationMirror::DeclarationMirror()
    : fileName_(".ec-" + randomHex()), probeKey_("bomcut_probe_" + randomHex()) {}

#ifndef _WIN32

DeclarationMirror::~DeclarationMirror() {
  if (folderFd_ < 0) return;
  removeFolder(temporaryFd_, folderName_, folderFd_);
  ::close(folderFd_);
  ::close(temporaryFd_);
}

// The private folder is made in the temporary folder, whoever owns that and whatever it lets
// others do there, and is from then on written only through its descriptor; the library reads
// it by a path that no other user's rename or link can lead elsewhere. Its lock tells a later
// run that this one still uses it.
bool DeclarationMirror::made(std::string& error) {
  if (folderFd_ >= 0) return true;
  std::error_code failed;
  const fs::path temporary = fs::temp_directory_path(failed);
  if (failed) {
    error = "no private folder for the declarations: " + failed.message();
    return false;
  }
  platform::FileDescriptor parent(
      ::open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) {
    error = "no private folder for the declarations: " + temporary.string() + ": " +
            std::strerror(errno);
    return false;
  }
  removeLeftovers(parent.get());
  std::string reason = "every name taken";
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = kFolderPrefix + randomHex();
    if (::mkdirat(parent.get(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      reason = std::strerror(errno);
      break;
    }
    platform::FileDescriptor folder(
        ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Swapped already, or taken by a run that removes what killed runs left: another name.
    if (folder.get() < 0 || ::fchmod(folder.get(), 0700) != 0 || !ownPrivateFolder(folder.get()) ||
        ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0 ||
        !stillNamed(parent.get(), name, folder.get())) {
      continue;
    }
    // Named by its path where no one else can change where that leads (/tmp, a TMPDIR of this
    // user's), for the library walks it on every question; elsewhere through /proc, slower.
    std::error_code unresolved;
    const std::string real = fs::canonical(temporary, unresolved).string();
    std::string shown = real + "/" + name;
    struct stat seen {};
    struct stat held {};
    const auto leadsHere = [&] {
      return ::stat(shown.c_str(), &seen) == 0 && ::fstat(folder.get(), &held) == 0 &&
             seen.st_dev == held.st_dev && seen.st_ino == held.st_ino;
    };
    if (unresolved || !pathHeldHere(real) || !leadsHere()) {
      shown = "/proc/self/fd/" + std::to_string(folder.get());
      if (!leadsHere()) {
        removeFolder(parent.get(), name, folder.get());
        reason = "/proc is not there to name it by";
        break;
      }
    }
    folderFd_ = folder.release();
    temporaryFd_ = parent.release();
    folderName_ = name;
    folder_ = shown;
    // The file above every probe is what tells root = true: without it, no mirror at all. And
    // one at the top, which declares nothing but root = true, so that nothing the library finds
    // above the mirror is ever taken.
    std::string unwritten;
    if (write(folder_, "root = true\n", unwritten) &&
        write(folder_ + "/probe", "[*]\n" + probeKey_ + " = 1\n", unwritten)) {
      return true;
    }
    error = "no private folder for the declarations: " + unwritten;
    return false;
  }
  error = "no private folder for the declarations: " + reason;
  return false;
}

bool DeclarationMirror::write(const platform::PathString& folder, const std::string& bytes,
                              std::string& error) {
  const auto fail = [&](const char* reason) {
    error = "the declarations cannot be kept in " + utf8(folder) + ": " + reason;
    return false;
  };
  if (folder.compare(0, folder_.size(), folder_) != 0 ||
      (folder.size() > folder_.size() && folder[folder_.size()] != '/')) {
    return fail("not a folder of the mirror");
  }
  int at = ::dup(folderFd_);
  for (std::size_t begin = folder_.size() + 1; at >= 0 && begin < folder.size() + 1;) {
    std::size_t end = folder.find('/', begin);
    if (end == std::string::npos) end = folder.size();
    const int below = folderBelow(at, folder.substr(begin, end - begin));
    const int saved = errno;
    ::close(at);
    at = below;
    errno = saved;
    begin = end + 1;
  }
  const platform::FileDescriptor held(at);
  if (at < 0) return fail(std::strerror(errno));
  const platform::FileDescriptor file(
      ::openat(at, fileName_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
               0600));
  if (file.get() < 0) return fail(std::strerror(errno));
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return fail(wrote < 0 ? std::strerror(errno) : "a write failed");
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

#else

DeclarationMirror::~DeclarationMirror() {
  if (folder_.empty()) return;
  std::error_code ignored;
  fs::remove_all(fs::path(folder_), ignored);
}

bool DeclarationMirror::made(std::string& error) {
  if (!folder_.empty()) return true;
  std::error_code failed;
  const fs::path temporary = fs::temp_directory_path(failed);
  for (int attempt = 0; !failed && attempt < 16; ++attempt) {
    const fs::path candidate = temporary / ("bomcut-" + randomHex());
    // A folder made new, never one another user made first with the same name.
    if (fs::create_directory(candidate, failed)) {
      fs::permissions(candidate, fs::perms::owner_all, failed);
      if (failed) {
        std::error_code ignored;
        fs::remove(candidate, ignored);
        break;
      }
      // The file above every probe is what tells root = true: without it, no mirror at all.
      std::string unwritten;
      if (write(candidate.native() + platform::kPathSeparator + BOMCUT_PATH("probe"),
                "[*]\n" + probeKey_ + " = 1\n", unwritten)) {
        folder_ = candidate.native();
        return true;
      }
      std::error_code ignored;
      fs::remove_all(candidate, ignored);
      error = "no private folder for the declarations: " + unwritten;
      return false;
    }
  }
  error = "no private folder for the declarations: " +
          (failed ? failed.message() : std::string("every name taken"));
  return false;
}

bool DeclarationMirror::write(const platform::PathString& folder, const std::string& bytes,
                              std::string& error) {
  std::error_code failed;
  fs::create_directories(fs::path(folder), failed);
  std::ofstream out(fs::path(folder) / fileName_, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!failed && out) return true;
  error = "the declarations cannot be kept in " + utf8(folder) + ": " +
          (failed ? failed.message() : std::string("a write failed"));
  return false;
}

#endif

platform::PathString DeclarationMirror::newChain(std::string& error) {
  if (!made(error)) return {};
  const std::string name = "c" + std::to_string(chains_++);
  return platform::joinPath(folder_, platform::PathString(name.begin(), name.end()));
}

bool DeclarationMirror::place(const platform::PathString& folder, const std::string& bytes,
                              const std::string& shown, std::string& error) {
  std::string failed;
  if (write(folder, bytes, failed)) return true;
  error = shown + " cannot be read: " + failed;
  return false;
}

bool DeclarationMirror::endsSearch(const std::string& bytes, const std::string& shown,
                                   std::string& error) {
  if (!made(error)) return false;
  const platform::PathString probe = platform::joinPath(folder_, BOMCUT_PATH("probe"));
  const platform::PathString below = platform::joinPath(probe, BOMCUT_PATH("s"));
  if (!place(below, bytes, shown, error)) return false;
  // root = true clears what the file above declared for every file.
  const Reading reading =
      readFor(platform::joinPath(below, BOMCUT_PATH("f")), fileName_, probeKey_);
  if (reading.status != 0) {
    error = readingError(reading, shown);
    return false;
  }
  return !reading.probed;
}

std::string DeclarationMirror::charsetOf(const platform::PathString& file, std::string& error) {
  const Reading reading = readFor(file, fileName_, probeKey_);
  // Each file kept was read through once already; what fails here is the library itself.
  if (reading.status != 0) error = readingError(reading, "an .editorconfig above it");
  return reading.charset;
}

}  // namespace cli
