/*
 * Makes the real files and folders that tests work on and removes them afterwards. A TempFolder
 * gives the root, its methods and the byte helpers fill and read it, and ExclusiveHold keeps one
 * file locked through a State that each platform defines for itself. The last two functions build
 * an overlong path and open a file's folder through the file system object. Failures to set
 * something up throw, except for a hold, which reports through held().
 */
#include "test_files.h"

#include <fstream>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace testing_support {

TempFolder::TempFolder() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate =
        fs::temp_directory_path() / ("bomcut-test-" + std::to_string(random() % 100000000));
    // False means that the name is already taken, so another number is tried; any other failure
    // throws from here.
    if (fs::create_directory(candidate)) {
      // The canonical form, so that paths compare equal to what the file system reports.
      path_ = fs::canonical(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempFolder::~TempFolder() {
  // With an error code the removal cannot throw out of the destructor, even if a file is still
  // held open.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

platform::PathString TempFolder::at(const fs::path& relative) const {
  return (path_ / relative).make_preferred().native();
}

platform::PathString TempFolder::write(const fs::path& relative, const Bytes& content) const {
  const fs::path full = path_ / relative;
  fs::create_directories(full.parent_path());
  writeBytes(full.native(), content);
  return at(relative);
}

platform::PathString TempFolder::makeFolder(const fs::path& relative) const {
  fs::create_directories(path_ / relative);
  return at(relative);
}

Bytes readBytes(const platform::PathString& path) {
  // A file that cannot be opened reads as empty, just as an empty file does.
  std::ifstream in(fs::path(path), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const platform::PathString& path, const Bytes& content) {
  std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write a test file");
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

#ifdef _WIN32
struct ExclusiveHold::State {
  HANDLE handle;
};

ExclusiveHold::ExclusiveHold(const platform::PathString& path)
    : state_(new State{CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr)}) {}

ExclusiveHold::~ExclusiveHold() {
  if (held()) CloseHandle(state_->handle);
}

bool ExclusiveHold::held() const { return state_->handle != INVALID_HANDLE_VALUE; }
#else
struct ExclusiveHold::State {
  int fd;
};

ExclusiveHold::ExclusiveHold(const platform::PathString& path)
    : state_(new State{::open(path.c_str(), O_RDONLY | O_CLOEXEC)}) {
  // LOCK_NB makes a lock held elsewhere fail at once instead of waiting; fd then becomes -1, so
  // that held() is false and the destructor closes nothing twice.
  if (state_->fd >= 0 && ::flock(state_->fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(state_->fd);
    state_->fd = -1;
  }
}

ExclusiveHold::~ExclusiveHold() {
  if (held()) ::close(state_->fd);
}

bool ExclusiveHold::held() const { return state_->fd >= 0; }
#endif

platform::PathString makeLongFolder(const TempFolder& folder, std::size_t length) {
  fs::path path = folder.path();
  int level = 0;
  // Each single-digit level adds 49 characters with its separator: from a root of 30, a length of
  // 260 takes five levels and gives 275.
  while (path.native().size() < length) {
    path /= "level-" + std::to_string(level++) + "-" + std::string(40, 'x');
  }
#ifdef _WIN32
  // Windows needs the long form to make folders past MAX_PATH; the library does not add it.
  fs::path built = folder.path();
  built.make_preferred();
  // CreateDirectoryW makes only the last part of a path, so the levels are made one by one from
  // the top.
  for (int i = 0; i < level; ++i) {
    built /= "level-" + std::to_string(i) + "-" + std::string(40, 'x');
    CreateDirectoryW((L"\\\\?\\" + built.native()).c_str(), nullptr);
  }
  return built.native();
#else
  fs::create_directories(path);
  return path.native();
#endif
}

platform::FileLocation inHeldFolder(platform::FileSystemObject& fileSystem,
                                    const platform::PathString& path) {
  const std::size_t nameStart = platform::lastPartStart(path);
  // "/tmp/x/a.txt" gives "/tmp/x/", cut to "/tmp/x" below; "C:\" and "/" keep their separator,
  // since without it they would no longer name the root.
  platform::PathString folderPath = path.substr(0, nameStart);
  // The folder's own name, without the separator in front of the file's, except for a root.
  if (folderPath.size() > 1 && platform::isPathSeparator(folderPath.back()) &&
      folderPath[folderPath.size() - 2] != ':') {
    folderPath.pop_back();
  }
  platform::SystemError error;
  const std::optional<platform::Folder> folder = fileSystem.OpenFolder(folderPath, error);
  if (!folder) throw std::runtime_error("cannot open the folder of a test file: " + error.message);
  return platform::FileLocation(path, folder->handle(), path.size() - nameStart);
}

}  // namespace testing_support
