#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/bom_probe.h"
#include "engine/range_deletion.h"
#include "engine/repair.h"
#include "platform/fake_file_system.h"

// The rewrite names its record's file by its full path, and Windows makes the fake's paths full
// with the current drive: the fake's file is then not found again.
#ifndef _WIN32
namespace {

using Bytes = std::vector<std::uint8_t>;
struct PowerCut {};

const platform::PathString kPath = BOMCUT_PATH("/data/export.csv");

// Text of two recorded blocks and a bit, lines of varied length so that no page is the next
// one moved by three bytes.
Bytes text() {
  Bytes bytes;
  for (int line = 0; bytes.size() < std::size_t(engine::kRecordedBlockSize) + 5000; ++line) {
    const std::string part = std::to_string(line * 7919 % 100003) + ";" +
                             std::string(line % 23, static_cast<char>('a' + line % 26)) + "\n";
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  return bytes;
}

Bytes marked(const Bytes& text) {
  Bytes bytes(text.size() + 3);
  bytes[0] = 0xEF;
  bytes[1] = 0xBB;
  bytes[2] = 0xBF;
  std::copy(text.begin(), text.end(), bytes.begin() + 3);
  return bytes;
}

// A strip, an add, and an add that finds near the end that the file is not text and moves it
// back: each with the file it starts from and the file it is to leave.
struct Rewrite {
  const char* kind;
  bool add;
  Bytes original;
  Bytes result;
};

std::vector<Rewrite> everyRewrite() {
  const Bytes plain = text();
  const Bytes withMark = marked(plain);
  Bytes notText = plain;
  notText[notText.size() - 10] = 0xFF;
  return {{"strip", false, withMark, plain},
          {"add", true, plain, withMark},
          {"add to a file that is not text", true, notText, notText}};
}

// Runs the rewrite in a fresh fake file system, stopped at the `stop`th write or flush (never
// with 0), and gives the file system and how many writes and flushes it made. With cutWrite,
// the rewrite is stopped instead as a kill stops it in the middle of its cutWrite-th write:
// with the first cutBytes bytes of it written.
int rewrite(platform::FakeFileSystem& fileSystem, bool add, bool durable, int stop,
            int cutWrite = 0, std::uint32_t cutBytes = 0) {
  using Operation = platform::FakeFileSystem::Operation;
  int seen = 0;
  if (cutWrite > 0) {
    fileSystem.addFault(
        {Operation::Write, cutWrite, platform::FakeFileSystem::FaultKind::Short, cutBytes});
  }
  fileSystem.onWriteOrFlush([&] {
    ++seen;
    if (seen == stop || (cutWrite > 0 && fileSystem.calls(Operation::Write) == cutWrite)) {
      throw PowerCut{};
    }
  });
  engine::StripOptions options;
  options.keepRecord = true;
  options.durable = durable;
  try {
    if (add) {
      engine::addFileBOM(fileSystem, platform::FileLocation(kPath), options);
    } else {
      engine::stripFileBOM(fileSystem, platform::FileLocation(kPath), options);
    }
  } catch (const PowerCut&) {
  }
  fileSystem.onWriteOrFlush({});
  return seen;
}

// Every write and every flush of a strip, of an add, and of an add that finds near the end
// that the file is not text and moves it back, in turn, is where the power goes: what had been
// flushed stays, and of the writes since none, all (a kill) or random halves. A repair then
// leaves the file the original or the result; without --durable only after a kill.
TEST(PowerCut, AtEveryWriteAndFlushTheRepairLeavesTheOriginalOrTheResult) {
  const std::vector<Rewrite> rewrites = everyRewrite();
  for (const auto& [kind, add, original, result] : rewrites) {
    for (const bool durable : {true, false}) {
      platform::FakeFileSystem counting;
      counting.addFile(kPath, original);
      const int steps = rewrite(counting, add, durable, 0);
      ASSERT_EQ(counting.content(kPath), result) << kind;
      ASSERT_GT(steps, 4);
      int cutsUnderWay = 0;
      for (int stop = 1; stop <= steps; ++stop) {
        // -2: a kill (every write kept), -1: every write since the last flush lost, then halves.
        for (int variant = -2; variant < (durable ? 3 : -1); ++variant) {
          platform::FakeFileSystem fileSystem;
          fileSystem.addFile(kPath, original);
          rewrite(fileSystem, add, durable, stop);
          std::mt19937_64 random(static_cast<unsigned>(stop * 8 + variant + 2));
          if (variant == -1) fileSystem.powerCut(nullptr);
          if (variant >= 0) fileSystem.powerCut(&random);
          const Bytes& left = fileSystem.content(kPath);
          if (left != original && left != result) ++cutsUnderWay;
          const std::vector<engine::RepairReport> reports = engine::repairInterrupted(fileSystem);
          const Bytes& repaired = fileSystem.content(kPath);
          ASSERT_TRUE(repaired == original || repaired == result)
              << kind << (durable ? " --durable" : "") << ", stopped at step " << stop << " of "
              << steps << ", variant " << variant << ": "
              << (reports.empty() ? std::string("nothing repaired") : reports.front().detail);
        }
      }
      EXPECT_GT(cutsUnderWay, 0) << kind;
    }
  }
}

// A kill in the middle of a write leaves the pages before some page written and the rest as
// they were (the page cache takes a write page by page, in rising order): every write of a
// strip, an add, and an add moved back, each cut after its first page and part way through a
// block, is repaired to the original or the result.
TEST(PowerCut, AKillPartWayThroughAnyWriteIsRepaired) {
  using Operation = platform::FakeFileSystem::Operation;
  const std::vector<Rewrite> rewrites = everyRewrite();
  for (const auto& [kind, add, original, result] : rewrites) {
    platform::FakeFileSystem counting;
    counting.addFile(kPath, original);
    rewrite(counting, add, false, 0);
    const int writes = counting.calls(Operation::Write);
    int cutsUnderWay = 0;
    for (int write = 1; write <= writes; ++write) {
      for (const std::uint32_t pages : {1u, 97u}) {
        platform::FakeFileSystem fileSystem;
        fileSystem.addFile(kPath, original);
        rewrite(fileSystem, add, false, 0, write, pages * 4096);
        const Bytes& left = fileSystem.content(kPath);
        if (left != original && left != result) ++cutsUnderWay;
        const std::vector<engine::RepairReport> reports = engine::repairInterrupted(fileSystem);
        const Bytes& repaired = fileSystem.content(kPath);
        ASSERT_TRUE(repaired == original || repaired == result)
            << kind << ", write " << write << " of " << writes << " cut after " << pages
            << " pages: "
            << (reports.empty() ? std::string("nothing repaired") : reports.front().detail);
      }
    }
    EXPECT_GT(cutsUnderWay, 0) << kind;
  }
}

// A write that fails (a disk that fills, an I/O error) at any point of a strip, an add, and an
// add moved back: the process puts the file back, or finishes it, or leaves its record so that
// the next run does; the user's bytes are never left to a message alone.
TEST(PowerCut, AWriteThatFailsAnywhereLeavesTheFileWholeOrItsRecord) {
  using Operation = platform::FakeFileSystem::Operation;
  const std::vector<Rewrite> rewrites = everyRewrite();
  for (const auto& [kind, add, original, result] : rewrites) {
    platform::FakeFileSystem counting;
    counting.addFile(kPath, original);
    rewrite(counting, add, false, 0);
    const int writes = counting.calls(Operation::Write);
    int leftToRecord = 0;
    for (int write = 1; write <= writes; ++write) {
      platform::FakeFileSystem fileSystem;
      fileSystem.addFile(kPath, original);
      fileSystem.addFault({Operation::Write, write});
      rewrite(fileSystem, add, false, 0);
      if (fileSystem.content(kPath) != original && fileSystem.content(kPath) != result) {
        ++leftToRecord;
      }
      const std::vector<engine::RepairReport> reports = engine::repairInterrupted(fileSystem);
      const Bytes& repaired = fileSystem.content(kPath);
      ASSERT_TRUE(repaired == original || repaired == result)
          << kind << ", write " << write << " of " << writes << " failed: "
          << (reports.empty() ? std::string("nothing repaired") : reports.front().detail);
    }
    std::printf("%s: %d of %d failed writes left the file to its record\n", kind, leftToRecord,
                writes);
  }
}

}  // namespace
#endif
