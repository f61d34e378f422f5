// The strip and the adding of the mark on a large file while another process writes to it:
// appended bytes are moved with the rest (or land behind it) and are never cut or written over,
// and a file that another process cuts short is never lengthened again with bytes read before
// the cut.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/bom_probe.h"
#include "engine/range_deletion.h"
#include "test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::TempFolder;

constexpr std::size_t kLarge = 96u << 20;

Bytes largeMarkedText() {
  Bytes content = {0xEF, 0xBB, 0xBF};
  content.reserve(kLarge + 3);
  const std::string line = "the quick brown fox jumps over the lazy dog\n";
  while (content.size() < kLarge) content.insert(content.end(), line.begin(), line.end());
  return content;
}

std::string appendedLine(int number) {
  char line[32];
  std::snprintf(line, sizeof line, "appended %06d\n", number);
  return line;
}

// A child process that appends numbered lines, one every millisecond, until it is sent
// SIGTERM; its exit status is how many it wrote.
pid_t startAppender(const platform::PathString& path) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  static volatile sig_atomic_t stop = 0;
  ::signal(SIGTERM, [](int) { stop = 1; });
  int written = 0;
  while (!stop && written < 250) {
    const std::string line = appendedLine(written);
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(255);
    ++written;
    ::usleep(1000);
  }
  ::_exit(written);
}

int stopChild(pid_t child) {
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uintmax_t sizeOf(const platform::PathString& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
}

TEST(StripWhileAnotherProcessWrites, LinesAppendedDuringTheShiftAreAllKept) {
  TempFolder folder;
  const Bytes original = largeMarkedText();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto path = folder.write("log.txt", original);
    const pid_t appender = startAppender(path);
    while (sizeOf(path) == original.size()) ::usleep(100);  // it has begun

    const engine::StripResult result = engine::stripFileBOM(path);
    ::usleep(5000);  // a few lines after the strip too
    const int lines = stopChild(appender);
    ASSERT_GT(lines, 0);
    EXPECT_EQ(result.outcome, engine::StripOutcome::Stripped) << result.error.message;

    Bytes expected(original.begin() + 3, original.end());
    for (int i = 0; i < lines; ++i) {
      const std::string line = appendedLine(i);
      expected.insert(expected.end(), line.begin(), line.end());
    }
    const Bytes after = testing_support::readBytes(path);
    ASSERT_EQ(after.size(), expected.size()) << "appended lines were lost or repeated";
    EXPECT_TRUE(after == expected);
  }
}

// Another process cuts the file short in the middle of the shift: the rewrite stops there and
// says why, and the file stays as short as the other process left it (before, every block read
// before the cut was written back, and the file grew back to its old size with zeros).
TEST(StripWhileAnotherProcessWrites, AFileCutShortMidwayIsNotLengthenedAgain) {
  TempFolder folder;
  const Bytes original = largeMarkedText();
  constexpr off_t kCut = 1 << 20;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const auto path = folder.write("data.txt", original);
    // Opened before the strip, as a program that has the file open already would have it.
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const pid_t cutter = ::fork();
    if (cutter == 0) {
      // The shift has begun once the first byte is no longer the mark's.
      unsigned char first = 0xEF;
      while (::pread(fd, &first, 1, 0) == 1 && first == 0xEF) {
      }
      ::usleep(2000 + 1500 * round);
      ::_exit(::ftruncate(fd, kCut) == 0 ? 0 : 1);
    }
    const engine::StripResult result = engine::stripFileBOM(path);
    int status = 0;
    ::waitpid(cutter, &status, 0);
    ::close(fd);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The size is checked before every block is written. A cut that lands while one block is
    // being written can still leave that block behind it (the file system's cut waits for the
    // write that began first), but the file never grows back to what it was.
    EXPECT_LT(sizeOf(path), original.size() / 2)
        << static_cast<int>(result.outcome) << " " << result.error.message;
    if (result.outcome != engine::StripOutcome::Stripped) {
      EXPECT_NE(result.error.message.find("changed by another program while it was rewritten"),
                std::string::npos)
          << result.error.message;
    }
  }
}

Bytes largeText() {
  const Bytes marked = largeMarkedText();
  return Bytes(marked.begin() + 3, marked.end());
}

// The room for the mark is made while lines are appended, one a millisecond: each round is a
// chance for an append to meet the room, and none may be written over.
TEST(AddWhileAnotherProcessWrites, LinesAppendedDuringTheShiftAreAllKept) {
  TempFolder folder;
  const Bytes original = largeText();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const auto path = folder.write("log.txt", original);
    const pid_t appender = startAppender(path);
    while (sizeOf(path) == original.size()) ::usleep(100);  // it has begun
    const engine::AddResult result = engine::addFileBOM(platform::FileLocation(path));
    ::usleep(5000);
    const int lines = stopChild(appender);
    ASSERT_GT(lines, 0);
    EXPECT_EQ(result.outcome, engine::AddOutcome::Added) << result.error.message;

    Bytes expected = {0xEF, 0xBB, 0xBF};
    expected.insert(expected.end(), original.begin(), original.end());
    for (int i = 0; i < lines; ++i) {
      const std::string line = appendedLine(i);
      expected.insert(expected.end(), line.begin(), line.end());
    }
    const Bytes after = testing_support::readBytes(path);
    ASSERT_EQ(after.size(), expected.size()) << "appended lines were lost or repeated";
    EXPECT_TRUE(after == expected);
  }
}

TEST(AddWhileAnotherProcessWrites, AFileCutShortMidwayIsNotLengthenedAgain) {
  TempFolder folder;
  const Bytes original = largeText();
  constexpr off_t kCut = 1 << 20;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const auto path = folder.write("data.txt", original);
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const pid_t cutter = ::fork();
    if (cutter == 0) {
      // The shift has begun once the file has grown by the room.
      struct stat info {};
      while (::fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) == original.size()) {
      }
      ::usleep(2000 + 1500 * round);
      ::_exit(::ftruncate(fd, kCut) == 0 ? 0 : 1);
    }
    const engine::AddResult result = engine::addFileBOM(platform::FileLocation(path));
    int status = 0;
    ::waitpid(cutter, &status, 0);
    ::close(fd);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // As with the removal, a cut that lands while one block is being written can leave that
    // block behind it; blocks move from the end, so it ends where a block of the shift ends.
    const std::uintmax_t size = sizeOf(path);
    const bool oneBlockBehindTheCut = result.outcome != engine::AddOutcome::Added && size > kCut &&
                                      (original.size() + 3 - size) % engine::COPY_BLOCK_SIZE == 0;
    EXPECT_TRUE(size <= kCut + engine::COPY_BLOCK_SIZE || oneBlockBehindTheCut)
        << size << " " << static_cast<int>(result.outcome) << " " << result.error.message;
    if (result.outcome != engine::AddOutcome::Added) {
      EXPECT_NE(result.error.message.find("changed by another program while it was rewritten"),
                std::string::npos)
          << result.error.message;
    }
  }
}

}  // namespace
