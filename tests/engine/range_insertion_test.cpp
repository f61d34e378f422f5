// Inserting bytes in place: against a plain model on fake and real files, with faults at every
// step, above 4 GiB, and with another program changing the file between passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/range_deletion.h"
#include "platform/fake_file_system.h"
#include "test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::readBytes;
using testing_support::TempFolder;
using Operation = platform::FakeFileSystem::Operation;
using FaultKind = platform::FakeFileSystem::FaultKind;

const platform::PathString kPath = BOMCUT_PATH("/fake/data.bin");
const Bytes kMark = {0xEF, 0xBB, 0xBF};

Bytes randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

Bytes inserted(Bytes content, std::size_t offset, const Bytes& bytes) {
  content.insert(content.begin() + static_cast<std::ptrdiff_t>(offset), bytes.begin(), bytes.end());
  return content;
}

struct Insertion {
  bool ok;
  platform::SystemError error;
};

// Opened as a walk would open it, through the folder it was found in.
Insertion insertInFake(platform::FakeFileSystem& fake, double offset, const Bytes& bytes,
                       const engine::BetweenSteps& betweenSteps = {}) {
  platform::SystemError ignored;
  auto file = fake.OpenExclusiveAt(testing_support::inHeldFolder(fake, kPath),
                                   platform::LinkPolicy::Refuse, ignored);
  Insertion result;
  result.ok = engine::insertRange(*file, offset, bytes, result.error, betweenSteps);
  return result;
}

struct InsertCase {
  const char* name;
  std::size_t size;
  std::size_t offset;
  std::size_t length;
  int blocks;  // blocks moved, one event pump each, and one after the room is made
};

class InsertionTable : public ::testing::TestWithParam<InsertCase> {};

TEST_P(InsertionTable, TheFileHoldsTheBytesWhereTheyBelong) {
  const InsertCase& c = GetParam();
  TempFolder folder;
  const Bytes content = randomBytes(c.size, static_cast<unsigned>(c.size + c.offset));
  const Bytes bytes = randomBytes(c.length, 99);
  const auto path = folder.write("data.bin", content);
  const auto inode = std::filesystem::hard_link_count(std::filesystem::path(path));
  int pumps = 0;
  {
    platform::SystemError error;
    auto file =
        platform::sharedFileSystem().OpenExclusive(path, platform::LinkPolicy::Follow, error);
    ASSERT_TRUE(file) << error.message;
    EXPECT_TRUE(engine::insertRange(*file, static_cast<double>(c.offset), bytes, error, [&] {
      ++pumps;
    })) << error.message;
  }
  EXPECT_EQ(readBytes(path), inserted(content, c.offset, bytes));
  EXPECT_EQ(std::filesystem::hard_link_count(std::filesystem::path(path)), inode);
  EXPECT_EQ(pumps, c.blocks + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, InsertionTable,
    ::testing::Values(InsertCase{"IntoAnEmptyFile", 0, 0, 3, 0},
                      InsertCase{"BeforeOneByte", 1, 0, 3, 1},
                      InsertCase{"BeforeFewerBytesThanInserted", 2, 0, 3, 1},
                      InsertCase{"BeforeAFewBytes", 5, 0, 3, 1},
                      InsertCase{"BeforeExactlyOneBlock", 262144, 0, 3, 1},
                      InsertCase{"BeforeOneBlockAndOneByte", 262145, 0, 3, 2},
                      InsertCase{"BeforeThreeBlocksAndABit", 3 * 262144 + 100, 0, 3, 4},
                      InsertCase{"AtTheEnd", 10, 10, 3, 0},
                      InsertCase{"InTheMiddleOfManyBlocks", 1000003, 1000, 777, 4},
                      InsertCase{"AWholeBlockOfBytes", 600000, 7, 262144, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InsertRange, RefusesWhatItCannotDoBeforeWritingAnything) {
  const Bytes content = randomBytes(100, 1);
  const struct {
    const char* name;
    double offset;
    std::size_t length;
    const char* reason;
  } cases[] = {
      {"beyond the end", 101, 3, "the place to insert at is beyond the end of the file"},
      {"more than a block", 0, 262145, "more bytes to insert than one block holds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeFileSystem fake;
    fake.addFile(kPath, content);
    const Insertion result = insertInFake(fake, c.offset, Bytes(c.length, 1));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.message, c.reason);
    EXPECT_EQ(fake.calls(Operation::Write), 0);
    EXPECT_EQ(fake.content(kPath), content);
  }
}

// Every step that can fail, failing: the file is put back as it was, and the reason says so.
TEST(InsertRange, AFailureAtAnyStepPutsTheFileBackAsItWas) {
  const Bytes content = randomBytes(3 * 262144 + 100, 2);
  const struct {
    const char* name;
    platform::FakeFileSystem::Fault fault;
    bool putBack;  // something had been written, and was taken back
  } cases[] = {
      {"the room cannot be made", {Operation::Write, 1}, false},
      {"the room is made short", {Operation::Write, 1, FaultKind::Short, 1}, true},
      {"the first block cannot be read", {Operation::Read, 1}, true},
      {"the first block cannot be written", {Operation::Write, 2}, true},
      {"the third block is written in part", {Operation::Write, 4, FaultKind::Short, 0}, true},
      {"the last block cannot be read", {Operation::Read, 4}, true},
      {"the size cannot be had before a block", {Operation::GetSize, 4}, true},
      {"the new bytes cannot be written", {Operation::Write, 6}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeFileSystem fake;
    fake.addFile(kPath, content);
    fake.addFault(c.fault);
    const Insertion result = insertInFake(fake, 0, kMark);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error.message.find("; the file was put back as it was") != std::string::npos,
              c.putBack)
        << result.error.message;
    EXPECT_EQ(fake.content(kPath), content);
    EXPECT_EQ(fake.openFiles(), 0);
  }
}

// A write that moves part of a block and then fails has written over bytes still to move: they
// go back from the buffer before the rest is put back.
TEST(InsertRange, APartWrittenBlockIsRestoredBeforeThePutBack) {
  const Bytes content = randomBytes(2 * 262144 + 10, 3);
  platform::FakeFileSystem fake;
  fake.addFile(kPath, content);
  fake.addFault({Operation::Write, 2, FaultKind::Short, 100000});  // the first block, in part
  fake.addFault({Operation::Write, 3});                            // the rest of it
  const Insertion result = insertInFake(fake, 0, kMark);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.message.find("; the file was put back as it was"), std::string::npos)
      << result.error.message;
  EXPECT_EQ(fake.content(kPath), content);
}

TEST(InsertRange, WhenPuttingBackFailsTooTheReasonSaysWhereEachByteIs) {
  const Bytes content = randomBytes(3 * 262144 + 100, 4);
  platform::FakeFileSystem fake;
  fake.addFile(kPath, content);
  fake.addFault({Operation::Write, 4});  // the third block
  fake.addFault({Operation::Write, 5});  // the put-back's first write
  const Insertion result = insertInFake(fake, 0, kMark);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.message.find("; putting the file back failed too (injected fault): "
                                      "bytes 0 to 262243 are as they were, bytes 262244 to "
                                      "262246 are left over, and from byte 262247 on it holds "
                                      "what was at byte 262244 on"),
            std::string::npos)
      << result.error.message;
  // What the reason says, byte for byte.
  const Bytes& after = fake.content(kPath);
  ASSERT_EQ(after.size(), content.size() + 3);
  EXPECT_TRUE(std::equal(content.begin(), content.begin() + 262244, after.begin()));
  EXPECT_TRUE(std::equal(content.begin() + 262244, content.end(), after.begin() + 262247));
}

// A plain model: whatever the short reads and writes, the result is the model's; whatever
// fails, the file is the model's or as it was.
TEST(InsertRange, FuzzedAgainstAPlainModel) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const std::size_t size = random() % 4 == 0 ? random() % 8 : random() % (3 * 262144);
    const Bytes content = randomBytes(size, static_cast<unsigned>(round));
    const std::size_t offset = size == 0 ? 0 : random() % (size + 1);
    const Bytes bytes = randomBytes(1 + random() % (random() % 2 ? 4 : 262144), round + 7u);
    platform::FakeFileSystem fake;
    fake.addFile(kPath, content);
    const auto operation = static_cast<Operation>(random() % 3 + 1);  // seek, read or write
    const int atCall = 1 + static_cast<int>(random() % 6);
    const bool failing = random() % 2 == 0;
    const auto moved = static_cast<std::uint32_t>(random() % 5000);
    fake.addFault({operation, atCall, failing ? FaultKind::Fail : FaultKind::Short, moved});
    const Insertion result = insertInFake(fake, static_cast<double>(offset), bytes);
    // A short read or write that moves something is carried on; any other fault fails, and so
    // does a short first write: the room, made in one step or not at all.
    const bool room = operation == Operation::Write && atCall == 1;
    const bool mustSucceed = !failing && operation != Operation::Seek && moved > 0 && !room;
    if (result.ok) {
      EXPECT_EQ(fake.content(kPath), inserted(content, offset, bytes));
    } else {
      EXPECT_FALSE(mustSucceed) << result.error.message;
      EXPECT_EQ(fake.content(kPath), content) << result.error.message;
    }
    EXPECT_LT(fake.calls(Operation::Write), 20 + static_cast<int>(size / 1000)) << "no spinning";
  }
}

TEST(InsertRange, ASparseFileWithoutTheSpaceItNeedsIsNotTouched) {
  const Bytes content = randomBytes(4 * 262144, 8);
  for (const auto& [free, succeeds] :
       {std::pair{std::uint64_t(262144), false}, std::pair{std::uint64_t(8 * 262144), true}}) {
    platform::FakeFileSystem fake;
    fake.addFile(kPath, content);
    fake.setAllocated(kPath, 262144);
    fake.setFreeSpace(free);
    const Insertion result = insertInFake(fake, 0, kMark);
    EXPECT_EQ(result.ok, succeeds);
    if (succeeds) {
      EXPECT_EQ(fake.content(kPath), inserted(content, 0, kMark));
    } else {
      EXPECT_EQ(result.error.message, "not enough free space to rewrite it in place");
      EXPECT_EQ(fake.content(kPath), content);
      EXPECT_EQ(fake.calls(Operation::Write), 0);
    }
  }
}

// Another program between the passes: what it appends ends up behind the moved bytes, and a file
// it cuts short is not written to again.
TEST(InsertRange, AnotherProgramBetweenThePasses) {
  const Bytes content = randomBytes(3 * 262144 + 100, 9);
  const Bytes tail = testing_support::bytesOf("appended by another program\n");
  {
    SCOPED_TRACE("appends");
    platform::FakeFileSystem fake;
    fake.addFile(kPath, content);
    int pass = 0;
    const Insertion result = insertInFake(fake, 0, kMark, [&] {
      if (++pass != 2) return;
      Bytes now = fake.content(kPath);
      now.insert(now.end(), tail.begin(), tail.end());
      fake.addFile(kPath, now);
    });
    EXPECT_TRUE(result.ok) << result.error.message;
    Bytes wanted = inserted(content, 0, kMark);
    wanted.insert(wanted.end(), tail.begin(), tail.end());
    EXPECT_EQ(fake.content(kPath), wanted);
  }
  for (int pass : {1, 3}) {
    SCOPED_TRACE("cuts it short before pass " + std::to_string(pass + 1));
    platform::FakeFileSystem fake;
    fake.addFile(kPath, content);
    int now = 0;
    const Insertion result = insertInFake(fake, 0, kMark, [&] {
      if (++now == pass) fake.addFile(kPath, Bytes(content.begin(), content.begin() + 1000));
    });
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.message.find("changed by another program while it was rewritten"),
              std::string::npos)
        << result.error.message;
    EXPECT_EQ(fake.content(kPath).size(), 1000u) << "written to after the cut";
  }
}

int pumpCalls = 0;
void finishAtOnce() {
  ++pumpCalls;
  engine::finishRunningDeletion();
}

TEST(InsertRange, AHandlerInsideThePumpGetsTheWholeFileBeforeItReturns) {
  const Bytes content = randomBytes(4 * 262144 + 10, 10);
  platform::FakeFileSystem fake;
  fake.addFile(kPath, content);
  pumpCalls = 0;
  const Insertion result = insertInFake(fake, 0, kMark, finishAtOnce);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(pumpCalls, 1);
  EXPECT_EQ(fake.content(kPath), inserted(content, 0, kMark));
}

// Positions above 4 GiB reach the file as two halves. The data sits above 4 GiB and the offset
// just below it, so only a megabyte moves, across the boundary.
TEST(InsertRange, MovesBytesAcrossFourGiB) {
  TempFolder folder;
  const auto path = folder.at("sparse.bin");
  const std::uint64_t tail = 1 << 20;
  const std::uint64_t size = 4294967296ull + tail;
  const Bytes top = randomBytes(tail, 11);
  {
    std::ofstream out(std::filesystem::path(path), std::ios::binary);
    ASSERT_TRUE(out.seekp(static_cast<std::streamoff>(size - tail)));
    out.write(reinterpret_cast<const char*>(top.data()), static_cast<std::streamsize>(tail));
    if (!out) GTEST_SKIP() << "the file system here cannot hold a sparse file of this size";
  }
  const double offset = 4294967296.0 - 5;
  platform::SystemError error;
  {
    auto file =
        platform::sharedFileSystem().OpenExclusive(path, platform::LinkPolicy::Follow, error);
    ASSERT_TRUE(file) << error.message;
    ASSERT_TRUE(engine::insertRange(*file, offset, kMark, error)) << error.message;
  }
  ASSERT_EQ(std::filesystem::file_size(std::filesystem::path(path)), size + 3);
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  Bytes around(3 + 5 + tail);
  in.read(reinterpret_cast<char*>(around.data()), static_cast<std::streamsize>(around.size()));
  ASSERT_TRUE(in);
  Bytes wanted = kMark;
  wanted.insert(wanted.end(), 5, 0);  // the hole's last five bytes, moved up
  wanted.insert(wanted.end(), top.begin(), top.end());
  EXPECT_TRUE(around == wanted);
}

}  // namespace
