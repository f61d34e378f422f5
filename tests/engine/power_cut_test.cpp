#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/bom_probe.h"
#include "engine/range_deletion.h"
#include "engine/repair.h"
#include "platform/fake_file_system.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
struct PowerCut {};

const platform::PathString kPath = BOMCUT_PATH("/data/export.csv");

// The rewrites move blocks of four pages: every step of a rewrite of several blocks, and every
// page of a block, is reached on a few kilobytes.
constexpr std::uint32_t kBlock = 16384;
constexpr std::uint32_t kPageSize = 4096;

// Text of four blocks and a bit, lines of varied length so that no page is the next one moved
// by three bytes.
Bytes text() {
  Bytes bytes;
  for (int line = 0; bytes.size() < 4 * std::size_t(kBlock) + 5000; ++line) {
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

// What a rewrite does before its first write: its record made under a name of its own, renamed
// into place, and the state folder flushed.
constexpr int kMakingSteps = 3;
// What it does after its last: the record's removal and the state folder's flush.
constexpr int kRemovalSteps = 2;

// Calls `hook` after every step of the program: a write, a flush, a change of a name and a flush
// of a folder; with nothing, no more.
void onEveryStep(platform::FakeFileSystem& fileSystem, const std::function<void()>& hook) {
  fileSystem.onWriteOrFlush(hook);
  fileSystem.onNameStep(hook);
}

// Runs the rewrite in a fresh fake file system, stopped at the `stop`th step (never with 0),
// and gives the file system and how many steps it made. With cutWrite, the rewrite is stopped
// instead as a kill stops it in the middle of its cutWrite-th write: with the first cutBytes
// bytes of it written.
int rewrite(platform::FakeFileSystem& fileSystem, bool add, bool durable, int stop,
            int cutWrite = 0, std::uint32_t cutBytes = 0, bool keepTime = false) {
  using Operation = platform::FakeFileSystem::Operation;
  int seen = 0;
  if (cutWrite > 0) {
    // No bytes: cut at the first page end of the file that the write reaches.
    fileSystem.addFault({Operation::Write, cutWrite,
                         cutBytes == 0 ? platform::FakeFileSystem::FaultKind::ShortToPage
                                       : platform::FakeFileSystem::FaultKind::Short,
                         cutBytes});
  }
  const auto step = [&] {
    ++seen;
    if (seen == stop || (cutWrite > 0 && fileSystem.calls(Operation::Write) == cutWrite)) {
      throw PowerCut{};
    }
  };
  onEveryStep(fileSystem, step);
  engine::StripOptions options;
  options.keepRecord = true;
  options.durable = durable;
  options.blockSize = kBlock;
  options.keepModificationTime = keepTime;
  try {
    if (add) {
      engine::addFileBOM(fileSystem, platform::FileLocation(kPath), options);
    } else {
      engine::stripFileBOM(fileSystem, platform::FileLocation(kPath), options);
    }
  } catch (const PowerCut&) {
  }
  onEveryStep(fileSystem, {});
  return seen;
}

// The records in the state folder, under their own names or still under their first.
std::vector<platform::PathString> records(platform::FakeFileSystem& fileSystem) {
  std::vector<platform::PathString> found;
  platform::SystemError error;
  const platform::PathString folder = *fileSystem.StateFolder();
  if (auto listing = fileSystem.FindFirst(platform::joinPath(folder, BOMCUT_PATH("*")), error)) {
    do {
      const platform::PathString name = listing->name();
      if (name != BOMCUT_PATH(".") && name != BOMCUT_PATH("..")) {
        found.push_back(platform::joinPath(folder, name));
      }
    } while (listing->FindNext());
  }
  return found;
}

// Every write and every flush of a strip, of an add, and of an add that finds near the end
// that the file is not text and moves it back, every making, renaming and removal of its record
// and every flush of the state folder, in turn, is where the power goes, and so is the moment
// after it has ended: what had been flushed stays, and of the writes and the names since none,
// all (a kill) or random parts. A repair then leaves the file the original or the result, and
// no record; without --durable only after a kill. After the end there is nothing to repair.
TEST(PowerCut, AtEveryStepTheRepairLeavesTheOriginalOrTheResult) {
  const std::vector<Rewrite> rewrites = everyRewrite();
  for (const auto& [kind, add, original, result] : rewrites) {
    for (const bool durable : {true, false}) {
      platform::FakeFileSystem counting;
      counting.addFile(kPath, original);
      const int steps = rewrite(counting, add, durable, 0);
      ASSERT_EQ(counting.content(kPath), result) << kind;
      ASSERT_GT(steps, 4);
      int cutsUnderWay = 0;
      // The last: after the rewrite has ended.
      for (int stop = 1; stop <= steps + 1; ++stop) {
        // -2: a kill (every write and name kept), -1: every write since its file's last flush
        // and every name since its folder's lost, then random parts.
        for (int variant = -2; variant < (durable ? 3 : -1); ++variant) {
          platform::FakeFileSystem fileSystem;
          fileSystem.addFile(kPath, original);
          rewrite(fileSystem, add, durable, stop);
          std::mt19937_64 random(static_cast<unsigned>(stop * 8 + variant + 2));
          if (variant == -1) fileSystem.powerCut(nullptr);
          if (variant >= 0) fileSystem.powerCut(&random);
          const Bytes& left = fileSystem.content(kPath);
          if (left != original && left != result) ++cutsUnderWay;
          if (stop > steps) {
            ASSERT_TRUE(records(fileSystem).empty())
                << kind << (durable ? " --durable" : "") << ", variant " << variant
                << ": the ended rewrite's record came back";
          }
          const std::vector<engine::RepairReport> reports = engine::repairInterrupted(fileSystem);
          const Bytes& repaired = fileSystem.content(kPath);
          ASSERT_TRUE(repaired == original || repaired == result)
              << kind << (durable ? " --durable" : "") << ", stopped at step " << stop << " of "
              << steps << ", variant " << variant << ": "
              << (reports.empty() ? std::string("nothing repaired") : reports.front().detail);
          ASSERT_TRUE(records(fileSystem).empty())
              << kind << (durable ? " --durable" : "") << ", stopped at step " << stop << " of "
              << steps << ", variant " << variant << ": a record is left";
          if (stop > steps) {
            ASSERT_TRUE(reports.empty())
                << kind << (durable ? " --durable" : "") << ", variant " << variant
                << ": the ended rewrite's record came back: " << reports.front().detail;
          }
        }
      }
      EXPECT_GT(cutsUnderWay, 0) << kind;
    }
  }
}

// A kill in the middle of a write leaves the pages before some page written and the rest as
// they were (the page cache takes a write page by page, in rising order): every write of a
// strip, an add, and an add moved back, each cut at the first page end it reaches (which cuts
// the record's writes too), after its first page and part way through a block, is repaired to
// the original or the result.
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
      // 0: at the first page end of the file it reaches (a record's write begins inside a page).
      for (const std::uint32_t bytes : {0u, 1u * kPageSize, 3u * kPageSize}) {
        platform::FakeFileSystem fileSystem;
        fileSystem.addFile(kPath, original);
        rewrite(fileSystem, add, false, 0, write, bytes);
        const Bytes& left = fileSystem.content(kPath);
        if (left != original && left != result) ++cutsUnderWay;
        const std::vector<engine::RepairReport> reports = engine::repairInterrupted(fileSystem);
        const Bytes& repaired = fileSystem.content(kPath);
        ASSERT_TRUE(repaired == original || repaired == result)
            << kind << ", write " << write << " of " << writes << " cut after " << bytes
            << " bytes: "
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


// A record whose name cannot be flushed to the storage could vanish in a power cut and leave a
// half-rewritten file no run knows of: a durable rewrite then does not begin, and says why; one
// that promises only to survive a kill goes on, as the name is the kernel's at once.
TEST(PowerCut, ADurableRewriteWhoseRecordCannotBeFlushedDoesNotBegin) {
  using Operation = platform::FakeFileSystem::Operation;
  for (const auto& [kind, add, original, result] : everyRewrite()) {
    for (const bool durable : {true, false}) {
      platform::FakeFileSystem fileSystem;
      fileSystem.addFile(kPath, original);
      fileSystem.addFault({Operation::FlushFolder, 1});
      rewrite(fileSystem, add, durable, 0);
      const std::string where = std::string(kind) + (durable ? " --durable" : "");
      EXPECT_TRUE(fileSystem.content(kPath) == (durable ? original : result)) << where;
      EXPECT_TRUE(records(fileSystem).empty()) << where << ": a record is left";
    }
  }
}

// Writes `bytes` over the whole file in place, as `cp` does to a file that exists: the same
// file, the same size, its old content.
void putBackInPlace(platform::FakeFileSystem& fileSystem, const Bytes& bytes) {
  platform::SystemError error;
  const std::unique_ptr<platform::File> file =
      fileSystem.OpenExclusive(kPath, platform::LinkPolicy::Follow, error);
  ASSERT_TRUE(file) << error.message;
  std::uint32_t written = 0;
  ASSERT_TRUE(file->writeAt(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), written));
  ASSERT_TRUE(file->truncateAt(bytes.size()));
}

// A file written back from a copy after its rewrite was killed (same file, same size) holds
// none of what the rewrite had made final: the repair leaves it as it is and keeps the record,
// at every write of a strip and an add, and only a rewrite killed before anything was final
// may be carried out on it. Before, the repair "finished" the strip of a file that began with
// the mark again, and cut three of its bytes, and added three bytes to an add's end.
TEST(PowerCut, ARepairLeavesAFilePutBackFromACopyAsItIs) {
  const std::vector<Rewrite> rewrites = everyRewrite();
  for (const auto& [kind, add, original, result] : rewrites) {
    if (original == result) continue;
    for (const bool durable : {false, true}) {
      platform::FakeFileSystem counting;
      counting.addFile(kPath, original);
      const int steps = rewrite(counting, add, durable, 0);
      int kept = 0;
      for (int stop = 1; stop <= steps; ++stop) {
        platform::FakeFileSystem fileSystem;
        fileSystem.addFile(kPath, original);
        rewrite(fileSystem, add, durable, stop);
        const bool recorded = !records(fileSystem).empty();
        putBackInPlace(fileSystem, original);
        const std::vector<engine::RepairReport> reports = engine::repairInterrupted(fileSystem);
        const Bytes& repaired = fileSystem.content(kPath);
        const std::string where = std::string(kind) + (durable ? " --durable" : "") +
                                  ", killed at step " + std::to_string(stop) + " of " +
                                  std::to_string(steps);
        ASSERT_TRUE(repaired == original || repaired == result)
            << where << ": " << (reports.empty() ? std::string() : reports.front().detail);
        if (repaired == original && recorded && !reports.empty()) {
          ASSERT_EQ(reports.front().outcome, engine::RepairReport::Outcome::Kept) << where;
          EXPECT_EQ(records(fileSystem).size(), 1u) << where << ": the record is kept";
          ++kept;
        }
      }
      EXPECT_GT(kept, steps / 2) << kind;
    }
  }
}

// A record that cannot be read whole, one byte of a step flipped or the file cut short, is
// never carried out, and never taken for one cut before its first step: the file stays as the
// kill left it, the record stays, and the report says so.
TEST(PowerCut, ADamagedRecordIsReportedAndKept) {
  enum class Damage { NewestStep, NewestCopy, BothSteps, CutTo1000, CutTo20000 };
  // Each slot of a record ends with its step's header, the step's copy in front of it.
  constexpr std::size_t kHeader = 16384 - 512;
  const Bytes withMark = marked(text());
  for (const bool durable : {false, true}) {
    platform::FakeFileSystem counting;
    counting.addFile(kPath, withMark);
    const int steps = rewrite(counting, false, durable, 0);
    for (const Damage damage : {Damage::NewestStep, Damage::NewestCopy, Damage::BothSteps,
                                Damage::CutTo1000, Damage::CutTo20000}) {
      // Under durable a copy that does not match its header is a write torn by a power cut.
      if (durable && damage == Damage::NewestCopy) continue;
      SCOPED_TRACE(static_cast<int>(damage));
      platform::FakeFileSystem fileSystem;
      fileSystem.addFile(kPath, withMark);
      rewrite(fileSystem, false, durable, steps / 2);
      const std::vector<platform::PathString> found = records(fileSystem);
      ASSERT_EQ(found.size(), 1u);
      Bytes record = fileSystem.content(found.front());
      ASSERT_GT(record.size(), 16384u + 512u);
      const auto sequence = [&](std::size_t slot) {
        std::uint64_t value = 0;
        for (int i = 7; i >= 0; --i) value = (value << 8) | record[slot * 16384 + kHeader + 8 + i];
        return value;
      };
      const std::size_t newest = sequence(0) > sequence(1) ? 0 : 1;
      switch (damage) {
        case Damage::NewestStep: record[newest * 16384 + kHeader + 41] ^= 0x10; break;
        case Damage::NewestCopy: record[newest * 16384 + kHeader - 1] ^= 0x01; break;
        case Damage::BothSteps:
          record[kHeader + 97] ^= 1;
          record[16384 + kHeader + 97] ^= 1;
          break;
        case Damage::CutTo1000: record.resize(1000); break;
        case Damage::CutTo20000: record.resize(20000); break;
      }
      fileSystem.addFile(found.front(), record);
      const Bytes left = fileSystem.content(kPath);
      const std::vector<engine::RepairReport> reports = engine::repairInterrupted(fileSystem);
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports.front().outcome, engine::RepairReport::Outcome::Kept);
      EXPECT_NE(reports.front().detail.find("cannot be read whole"), std::string::npos)
          << reports.front().detail;
      EXPECT_TRUE(fileSystem.content(kPath) == left) << "the file was written to";
      EXPECT_EQ(records(fileSystem).size(), 1u) << "the record went";
    }
  }
}

// An add whose last append finds the disk full, a file of a page, of two and of more than a
// block: moving back needs no room, and the file ends as it was, with no record left (before,
// it kept its size, began with the mark and ended three bytes short).
TEST(PowerCut, AnAddWhoseLastAppendFindsNoRoomEndsAsItWas) {
  using Operation = platform::FakeFileSystem::Operation;
  for (const std::size_t size : {std::size_t(4096), std::size_t(8192), std::size_t(kBlock) + 5000}) {
    Bytes original = text();
    original.resize(size);
    platform::FakeFileSystem counting;
    counting.addFile(kPath, original);
    rewrite(counting, true, false, 0);
    const int writes = counting.calls(Operation::Write);
    platform::FakeFileSystem fileSystem;
    fileSystem.addFile(kPath, original);
    // The last write of an add is its append: the record then goes without a write.
    const int last = writes;
    fileSystem.addFault({Operation::Write, last});
    rewrite(fileSystem, true, false, 0);
    EXPECT_TRUE(fileSystem.content(kPath) == original) << size;
    EXPECT_TRUE(records(fileSystem).empty()) << size;
  }
}


// A second run reaches a file whose rewrite by a first run was killed after the second run's
// repair had looked (the first held its record then): it leaves the file as the kill left it,
// and the repair after it finishes the first rewrite. Before, the second stripped a half-added
// file, or added to a half-stripped one, or took a second mark off a file with two.
TEST(PowerCut, ASecondRunNeverRewritesAFileWhoseRewriteWasKilled) {
  struct Case {
    const char* name;
    bool firstAdds, secondAdds, durable;
  };
  const Case cases[] = {{"add, then strip", true, false, false},
                        {"strip, then add", false, true, false},
                        {"strip, then strip again", false, false, false},
                        {"--durable add, then strip", true, false, true}};
  const Bytes plain = text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two marks, so that a second strip would find one too.
    const Bytes original =
        c.firstAdds ? plain : c.secondAdds ? marked(plain) : marked(marked(plain));
    const Bytes result = c.firstAdds ? marked(plain) : Bytes(original.begin() + 3, original.end());
    platform::FakeFileSystem counting;
    counting.addFile(kPath, original);
    const int steps = rewrite(counting, c.firstAdds, c.durable, 0);
    platform::FakeFileSystem fileSystem;
    fileSystem.addFile(kPath, original);
    rewrite(fileSystem, c.firstAdds, c.durable, steps / 2);
    const Bytes left = fileSystem.content(kPath);
    ASSERT_TRUE(left != original && left != result);
    engine::StripOptions options;
    options.keepRecord = true;
    options.blockSize = kBlock;
    bool failed = false;
    std::string why;
    if (c.secondAdds) {
      const engine::AddResult second = engine::addFileBOM(fileSystem, platform::FileLocation(kPath), options);
      failed = second.outcome == engine::AddOutcome::Failed;
      why = second.error.message;
    } else {
      const engine::StripResult second =
          engine::stripFileBOM(fileSystem, platform::FileLocation(kPath), options);
      failed = second.outcome == engine::StripOutcome::Failed;
      why = second.error.message;
    }
    EXPECT_TRUE(failed);
    EXPECT_NE(why.find("interrupted rewrite"), std::string::npos) << why;
    EXPECT_TRUE(fileSystem.content(kPath) == left) << "the second run wrote to the file";
    const std::vector<engine::RepairReport> reports = engine::repairInterrupted(fileSystem);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(fileSystem.content(kPath) == result) << reports.front().detail;
  }
}


// A strip or an add under -k that a kill cut short, and an add of a file that is not text,
// killed and then put back by its repair: the file has the time it had before, not the
// repair's (before, every repaired file had the repair's time).
TEST(PowerCut, ARepairKeepsTheTimeTheRewriteWouldHaveKept) {
  const std::vector<Rewrite> rewrites = everyRewrite();
  const platform::FileTime before{1234567, 89};
  for (const auto& [kind, add, original, result] : rewrites) {
    const bool notText = original == result;
    for (const bool keep : {true, false}) {
      if (!keep && !notText) continue;
      platform::FakeFileSystem counting;
      counting.addFile(kPath, original);
      const int steps = rewrite(counting, add, false, 0);
      int checked = 0;
      // Between the record's making and its removal.
      for (int stop = kMakingSteps + 2; stop < steps - kRemovalSteps; stop += 3) {
        platform::FakeFileSystem fileSystem;
        fileSystem.addFile(kPath, original);
        fileSystem.setModificationTime(kPath, before);
        rewrite(fileSystem, add, false, stop, 0, 0, keep);
        if (fileSystem.content(kPath) == original) continue;
        const std::vector<engine::RepairReport> reports = engine::repairInterrupted(fileSystem);
        ASSERT_EQ(reports.size(), 1u);
        ASSERT_TRUE(fileSystem.content(kPath) == result) << reports.front().detail;
        const platform::FileTime now = fileSystem.modificationTime(kPath);
        EXPECT_TRUE(now.whole == before.whole && now.fraction == before.fraction)
            << kind << (keep ? " -k" : "") << ", killed at step " << stop << ": " << now.whole;
        ++checked;
      }
      EXPECT_GT(checked, 0) << kind;
    }
  }
}


// A power cut during a --durable rewrite, then a power cut during its repair, at every write
// and flush of that repair, at its record's removal and the state folder's flush, and after it
// has ended: the next repair still leaves the original or the result, and no record, since a
// repair of a durable rewrite flushes as the rewrite did (before, it did not, and 54 of 126
// such cases were left neither). After the end, there is nothing left to repair.
TEST(PowerCut, APowerCutDuringTheRepairOfADurableRewriteIsRepairedToo) {
  const std::vector<Rewrite> rewrites = everyRewrite();
  for (const auto& [kind, add, original, result] : rewrites) {
    platform::FakeFileSystem counting;
    counting.addFile(kPath, original);
    const int steps = rewrite(counting, add, true, 0);
    int repairsCut = 0;
    // The rewrite's own steps, between its record's making and its removal.
    const int own = steps - kMakingSteps - kRemovalSteps;
    // Early, a third and two thirds of the way, at the last step, and at the record's removal:
    // each repair then has its own mix of blocks, cut and putting back to carry out, and is cut
    // at each of them.
    for (const int stop : {kMakingSteps + 2, kMakingSteps + own / 3, kMakingSteps + 2 * own / 3,
                           kMakingSteps + own - 1, steps - 1}) {
      // How many steps the first repair makes.
      int repairSteps = 0;
      {
        platform::FakeFileSystem fileSystem;
        fileSystem.addFile(kPath, original);
        rewrite(fileSystem, add, true, stop);
        fileSystem.powerCut(nullptr);
        onEveryStep(fileSystem, [&] { ++repairSteps; });
        engine::repairInterrupted(fileSystem);
        onEveryStep(fileSystem, {});
      }
      // The last: after the repair has ended.
      for (int repairStop = 1; repairStop <= repairSteps + 1; ++repairStop) {
        platform::FakeFileSystem fileSystem;
        fileSystem.addFile(kPath, original);
        rewrite(fileSystem, add, true, stop);
        fileSystem.powerCut(nullptr);
        int seen = 0;
        onEveryStep(fileSystem, [&] {
          if (++seen == repairStop) throw PowerCut{};
        });
        try {
          engine::repairInterrupted(fileSystem);
        } catch (const PowerCut&) {
          ++repairsCut;
        }
        onEveryStep(fileSystem, {});
        std::mt19937_64 random(static_cast<unsigned>(stop * 131 + repairStop));
        fileSystem.powerCut(repairStop % 2 == 0 ? &random : nullptr);
        const std::vector<engine::RepairReport> reports = engine::repairInterrupted(fileSystem);
        const Bytes& repaired = fileSystem.content(kPath);
        ASSERT_TRUE(repaired == original || repaired == result)
            << kind << ", cut at step " << stop << " of " << steps << ", its repair cut at "
            << repairStop << " of " << repairSteps << ": "
            << (reports.empty() ? std::string("nothing repaired") : reports.front().detail);
        ASSERT_TRUE(records(fileSystem).empty())
            << kind << ", cut at step " << stop << ", its repair cut at " << repairStop
            << ": a record is left";
        if (repairStop > repairSteps) {
          ASSERT_TRUE(reports.empty()) << kind << ", cut at step " << stop
                                       << ": the ended repair's record came back: "
                                       << reports.front().detail;
        }
      }
    }
    EXPECT_GT(repairsCut, 0) << kind;
  }
}

}  // namespace
