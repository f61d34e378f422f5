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
#include <vector>

#include "engine/bom_probe.h"
#include "engine/range_deletion.h"
#include "test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::TempFolder;

// Long enough for the appender, a line a millisecond, to meet many passes of the shift, whose
// blocks are 256 KiB: the cases are the passes, not the bytes.
constexpr std::size_t kLarge = 32u << 20;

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
// SIGTERM or told to stop through its stop pipe; its exit status is how many it wrote.
pid_t startAppender(const platform::PathString& path, int stopPipe = -1) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  static volatile sig_atomic_t stop = 0;
  ::signal(SIGTERM, [](int) { stop = 1; });
  if (stopPipe >= 0) ::fcntl(stopPipe, F_SETFL, O_NONBLOCK);
  int written = 0;
  char told = 0;
  while (!stop && written < 250) {
    if (stopPipe >= 0 && ::read(stopPipe, &told, 1) == 1) break;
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

Bytes largeText() {
  const Bytes marked = largeMarkedText();
  return Bytes(marked.begin() + 3, marked.end());
}

// The strip and the add, each on its large file, with what it leaves of it.
struct Rewrite {
  const char* kind;
  bool add;
  Bytes original;
  Bytes result;  // before anything another process appended
  // A cut that lands while a block is being written can leave that block behind it, and the
  // block ends where a block of the shift ends: both write from the start, the strip in whole
  // blocks and the add in blocks that end on a page's end.
  bool endsABlock(std::uintmax_t size) const {
    return size % (add ? 4096 : engine::COPY_BLOCK_SIZE) == 0;
  }
};

std::vector<Rewrite> everyRewrite() {
  return {{"strip", false, largeMarkedText(), largeText()},
          {"add", true, largeText(), largeMarkedText()}};
}

struct Outcome {
  bool done = false;  // stripped or added
  std::string why;
};

Outcome rewrite(bool add, const platform::PathString& path, const engine::StripOptions& given) {
  platform::FileSystemObject& fileSystem = platform::sharedFileSystem();
  // The tests count passes, and tell where a block ends, in blocks of this size, whatever the
  // engine would take for a file this large.
  engine::StripOptions options = given;
  if (options.blockSize == 0) options.blockSize = engine::COPY_BLOCK_SIZE;
  if (add) {
    const engine::AddResult result =
        engine::addFileBOM(fileSystem, platform::FileLocation(path), options);
    return {result.outcome == engine::AddOutcome::Added, result.error.message};
  }
  const engine::StripResult result =
      engine::stripFileBOM(fileSystem, platform::FileLocation(path), options);
  return {result.outcome == engine::StripOutcome::Stripped, result.error.message};
}

TEST(RewriteWhileAnotherProcessWrites, LinesAppendedDuringTheShiftAreAllKept) {
  TempFolder folder;
  // Appends go on while most of the file is shifted, and end a good way before the cut: a line
  // appended between the last look at the size and the cut itself is lost, which no rewrite in
  // place can prevent while another program holds the file open for appending.
  constexpr int kPassesWithAppends = static_cast<int>(kLarge / engine::COPY_BLOCK_SIZE) * 3 / 4;
  for (const Rewrite& kind : everyRewrite()) {
    // Every round meets the appends, by the gate: two are enough.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(std::string(kind.kind) + ", round " + std::to_string(round));
      const auto path = folder.write("log.txt", kind.original);
      int stop[2];
      ASSERT_EQ(::pipe(stop), 0);
      const pid_t appender = startAppender(path, stop[0]);
      while (sizeOf(path) == kind.original.size()) ::usleep(100);  // it has begun

      int passes = 0, lines = -1;
      engine::StripOptions options;
      options.betweenSteps = [&] {
        if (++passes != kPassesWithAppends) return;
        ASSERT_EQ(::write(stop[1], "s", 1), 1);
        int status = 0;
        ::waitpid(appender, &status, 0);
        lines = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      };
      const Outcome outcome = rewrite(kind.add, path, options);
      // Held open until now: an appender that wrote its last line before the rewrite reached
      // the pass that stops it has gone, and a stop written to a pipe no one can read is
      // SIGPIPE.
      ::close(stop[0]);
      ::close(stop[1]);
      if (lines < 0) lines = stopChild(appender);
      ASSERT_GT(passes, kPassesWithAppends);
      ASSERT_GT(lines, 0);
      EXPECT_TRUE(outcome.done) << outcome.why;

      Bytes expected = kind.result;
      for (int i = 0; i < lines; ++i) {
        const std::string line = appendedLine(i);
        expected.insert(expected.end(), line.begin(), line.end());
      }
      const Bytes after = testing_support::readBytes(path);
      ASSERT_EQ(after.size(), expected.size()) << "appended lines were lost or repeated";
      EXPECT_TRUE(after == expected);
    }
  }
}

// Another process cuts the file short in the middle of the shift: the rewrite stops there and
// says why, and the file stays as short as the other process left it (before, every block read
// before the cut was written back, and the file grew back to its old size with zeros).
TEST(RewriteWhileAnotherProcessWrites, AFileCutShortMidwayIsNotLengthenedAgain) {
  TempFolder folder;
  constexpr off_t kCut = 1 << 20;
  for (const Rewrite& kind : everyRewrite()) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(kind.kind) + ", round " + std::to_string(round));
      const auto path = folder.write("data.txt", kind.original);
      // Opened before the rewrite, as a program that has the file open already would have it.
      const int fd = ::open(path.c_str(), O_RDWR);
      ASSERT_GE(fd, 0);
      // The first round cuts between two passes, told by the rewrite itself, so that the cut
      // surely lands in the middle of the shift; the others cut whenever the scheduler lets
      // them, once the shift has begun.
      const bool gated = round == 0;
      int go[2];
      ASSERT_EQ(::pipe(go), 0);
      const pid_t cutter = ::fork();
      if (cutter == 0) {
        ::close(go[1]);
        char told = 0;
        if (gated) {
          if (::read(go[0], &told, 1) != 1) ::_exit(2);
        } else {
          // The strip's shift has begun once the first byte is no longer the mark's, the add's
          // once the file has grown by the room.
          for (;;) {
            struct stat info {};
            unsigned char first = kind.original[0];
            if (::fstat(fd, &info) != 0 || ::pread(fd, &first, 1, 0) != 1) break;
            if (static_cast<std::size_t>(info.st_size) != kind.original.size() ||
                first != kind.original[0]) {
              break;
            }
          }
          ::usleep(1500 * round);
        }
        ::_exit(::ftruncate(fd, kCut) == 0 ? 0 : 1);
      }
      ::close(go[0]);
      int status = -1, passes = 0;
      engine::StripOptions options;
      if (gated) {
        options.betweenSteps = [&] {
          if (++passes != 10) return;
          ASSERT_EQ(::write(go[1], "c", 1), 1);
          ::waitpid(cutter, &status, 0);
        };
      }
      const Outcome outcome = rewrite(kind.add, path, options);
      ::close(go[1]);
      if (status == -1) ::waitpid(cutter, &status, 0);
      ::close(fd);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      if (gated) {
        EXPECT_FALSE(outcome.done);
        EXPECT_EQ(sizeOf(path), static_cast<std::uintmax_t>(kCut));
      }

      // The size is checked before every block is written. A cut that lands between that look
      // and the write can still leave the one block behind it, with a hole before it. Nothing
      // else read before the cut is written back; the add may have grown the file by the room
      // before the cut.
      const std::uintmax_t size = sizeOf(path);
      const std::uintmax_t most = kCut + (kind.add ? engine::COPY_BLOCK_SIZE : 0);
      const bool oneBlockBehindTheCut = !outcome.done && size > kCut && kind.endsABlock(size);
      EXPECT_TRUE(size <= most || oneBlockBehindTheCut) << size << " " << outcome.why;
      if (!outcome.done) {
        EXPECT_NE(outcome.why.find("changed by another program while it was rewritten"),
                  std::string::npos)
            << outcome.why;
      }
    }
  }
}
}  // namespace

namespace {

// A child that appends `count` bytes of lines each time it is told to through `go`, and says
// it has through `done`: the rewrite's passes and the appends take turns by that gate.
pid_t startGatedAppender(const platform::PathString& path, const int (&go)[2], const int (&done)[2],
                         std::size_t count) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::close(go[1]);
  ::close(done[0]);
  // Open before the rewrite begins, as a log's writer is: an open meanwhile waits for the
  // rewrite's lease.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0 || ::write(done[1], "r", 1) != 1) ::_exit(1);
  char told = 0;
  int line = 0;
  while (::read(go[0], &told, 1) == 1) {
    std::string bytes;
    while (bytes.size() < count) bytes += appendedLine(line++);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ::_exit(1);
    if (::write(done[1], "d", 1) != 1) ::_exit(1);
  }
  ::_exit(0);
}

}  // namespace

// Another program appends while a recorded strip or add runs, between its passes: what it
// appended moves with the rest. The rewrite's buffer was sized to the file as it was, so a file
// smaller than a block grows past it (before, the next pass read a whole block into a page).
TEST(RecordedRewriteWhileAnotherProcessAppends, WhatIsAppendedMovesAndTheBufferHoldsIt) {
  struct Case {
    const char* name;
    std::size_t size;
    std::uint32_t blockSize;  // 0: the rewrite's own
    bool durable;
    std::size_t appended;  // each time, after the first pass and the second
  };
  const Case cases[] = {
      {"smaller than a block", 1000, 0, false, 200000},
      {"smaller than a block, durable", 1000, 0, true, 200000},
      {"over two blocks", 40000, 16384, false, 50000},
      {"over two blocks, durable", 40000, 16384, true, 50000},
  };
  TempFolder folder;
  const std::string state = (folder.path() / "state").string();
  ASSERT_EQ(::setenv("XDG_STATE_HOME", state.c_str(), 1), 0);
  for (const Case& c : cases) {
    for (const bool add : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (add ? ", add" : ", strip"));
      Bytes text;
      for (int line = 0; text.size() < c.size; ++line) {
        const std::string part = "line " + std::to_string(line * 7919 % 100003) + "\n";
        text.insert(text.end(), part.begin(), part.end());
      }
      text.resize(c.size);
      Bytes original = text;
      if (!add) original.insert(original.begin(), {0xEF, 0xBB, 0xBF});
      const auto path = folder.write("grows.txt", original);
      int go[2], done[2];
      ASSERT_EQ(::pipe(go), 0);
      ASSERT_EQ(::pipe(done), 0);
      const pid_t appender = startGatedAppender(path, go, done, c.appended);
      ::close(go[0]);
      ::close(done[1]);
      char ready = 0;
      ASSERT_EQ(::read(done[0], &ready, 1), 1);
      int passes = 0, appends = 0;
      engine::StripOptions options;
      options.keepRecord = true;
      options.durable = c.durable;
      options.blockSize = c.blockSize;
      options.betweenSteps = [&] {
        if (++passes > 2) return;
        char ack = 0;
        ASSERT_EQ(::write(go[1], "a", 1), 1);
        ASSERT_EQ(::read(done[0], &ack, 1), 1);
        ++appends;
      };
      const Outcome outcome = rewrite(add, path, options);
      ::close(go[1]);
      int status = 0;
      ::waitpid(appender, &status, 0);
      ::close(done[0]);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      ASSERT_EQ(appends, 2);
      EXPECT_TRUE(outcome.done) << outcome.why;
      Bytes expected = text;
      if (add) expected.insert(expected.begin(), {0xEF, 0xBB, 0xBF});
      std::string lines;
      for (int line = 0; lines.size() < 2 * c.appended;) {
        std::string once;
        while (once.size() < c.appended) once += appendedLine(line++);
        lines += once;
      }
      expected.insert(expected.end(), lines.begin(), lines.end());
      const Bytes after = testing_support::readBytes(path);
      ASSERT_EQ(after.size(), expected.size());
      EXPECT_TRUE(after == expected);
    }
  }
  ::unsetenv("XDG_STATE_HOME");
}
