/*
 * Checks removal of a byte range from a file in place, comparing the result with the same range
 * erased from a copy in memory. The table tests go through window::deleteDataFromFile, which takes
 * a path and a start counted from 1; the later ones open the file themselves and call
 * engine::deleteRange, whose offset counts from 0, so start 1 and offset 0 name the same byte.
 * Small cases and one sparse file above 4 GiB use real files, while failures come from a fake file
 * system told which numbered call is to fail. Those numbers depend on the order of the engine's
 * reads and writes, so a change to that order shifts what each fault strikes.
 */
#include "engine/range_deletion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/fake_file_system.h"
#include "platform/pending_events.h"
#include "window/bom_routines.h"
#include "test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::readBytes;
using testing_support::TempFolder;
using Operation = platform::FakeFileSystem::Operation;
using FaultKind = platform::FakeFileSystem::FaultKind;

// A fixed seed gives the same bytes on every run, so a failure can be repeated. Random content
// also makes a block that lands a few bytes off show up, which a repeated value would hide.
Bytes randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// What the file must hold after the deletion: the same range erased from a copy.
Bytes expectedAfter(Bytes content, std::int32_t start, std::int32_t length) {
  // Both ends are clamped to the size, the start first. With 10 bytes, start 9 and length 5 give 8
  // to 10, so two bytes go; start 40 gives 10 to 10, so nothing does.
  const std::size_t from = std::min<std::size_t>(start - 1, content.size());
  const std::size_t to = std::min<std::size_t>(from + length, content.size());
  content.erase(content.begin() + from, content.begin() + to);
  return content;
}

// The handler is a plain function without state of its own, so its count has to live outside it.
int pumps = 0;
void countPump() { ++pumps; }

// Counts event pumps for as long as it lives. The count restarts with each object, and the
// destructor puts the earlier handler back so that later tests do not run with this one.
class PumpCounter {
 public:
  PumpCounter() : previous_(platform::setPendingEventsHandler(countPump)) { pumps = 0; }
  ~PumpCounter() { platform::setPendingEventsHandler(previous_); }

 private:
  platform::PendingEventsHandler previous_;
};

struct RangeCase {
  const char* name;
  std::size_t size;
  std::int32_t start;
  std::int32_t length;
  // Blocks of 262144 bytes needed for what lies behind the range, with one event pump expected for
  // each. MiddleOfManyBlocks keeps 1000003 - 999 - 777 = 998227 bytes behind it, which makes four;
  // a range that reaches the end leaves nothing to move and makes none.
  int passes;
};

class DeletionTable : public ::testing::TestWithParam<RangeCase> {};

TEST_P(DeletionTable, LeavesExactlyTheBytesAroundTheRange) {
  const RangeCase& c = GetParam();
  TempFolder folder;
  const Bytes content = randomBytes(c.size, static_cast<unsigned>(c.size));
  const auto path = folder.write("data.bin", content);
  PumpCounter counter;

  // A range partly or wholly beyond the end still counts as success: the table expects true for
  // every row, including the empty file.
  EXPECT_TRUE(window::deleteDataFromFile(path, c.start, c.length));
  EXPECT_EQ(readBytes(path), expectedAfter(content, c.start, c.length));
  EXPECT_EQ(pumps, c.passes);
}

// The sizes sit on both sides of a block's edge: 262147 less the 3 deleted is exactly one block,
// and one byte more needs a second pass. Length zero still goes through all 600000 bytes in three
// passes and must leave them equal.
INSTANTIATE_TEST_SUITE_P(
    Ranges, DeletionTable,
    ::testing::Values(RangeCase{"FiveBytes", 5, 1, 3, 1}, RangeCase{"ExactlyTheRange", 3, 1, 3, 0},
                      RangeCase{"OneBlockBehindTheMark", 262147, 1, 3, 1},
                      RangeCase{"OneBlockAndOneByte", 262148, 1, 3, 2},
                      RangeCase{"RangeEndsAtTheEnd", 10, 8, 3, 0},
                      RangeCase{"RangePassesTheEnd", 10, 9, 5, 0},
                      RangeCase{"RangeBeginsAtTheEnd", 10, 11, 3, 0},
                      RangeCase{"RangeBeginsBeyondTheEnd", 10, 40, 3, 0},
                      RangeCase{"EmptyFile", 0, 1, 3, 0},
                      RangeCase{"LengthZeroRewritesInPlace", 600000, 1, 0, 3},
                      RangeCase{"MiddleOfManyBlocks", 1000003, 1000, 777, 4},
                      RangeCase{"RangeLongerThanABlock", 800000, 5, 300000, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeleteDataFromFile, RefusesArgumentsOutsideTheContract) {
  TempFolder folder;
  const Bytes content = {1, 2, 3, 4, 5};
  const auto path = folder.write("data.bin", content);
  // Starts below 1 and negative lengths are refused, but a length of zero is not, as the table
  // above shows. INT32_MIN is the start from which 1 cannot be subtracted in 32 bits.
  for (auto [start, length] : {std::pair{0, 3}, {-4, 3}, {1, -1}, {INT32_MIN, 1}}) {
    EXPECT_FALSE(window::deleteDataFromFile(path, start, length)) << start << "," << length;
  }
  EXPECT_EQ(readBytes(path), content);
}

TEST(DeleteDataFromFile, FalseAndUntouchedWhenTheFileCannotBeOpened) {
  TempFolder folder;
  const Bytes content = {0xEF, 0xBB, 0xBF, 'a'};
  const auto held = folder.write("held.txt", content);
  const auto sub = folder.makeFolder("sub");
  {
    // The hold ends with this block, so the file can be read back below. Without the check that it
    // was obtained, a false from the deletion would not show that the hold caused it.
    testing_support::ExclusiveHold hold(held);
    ASSERT_TRUE(hold.held());
    EXPECT_FALSE(window::deleteDataFromFile(held, 1, 3));
  }
  EXPECT_FALSE(window::deleteDataFromFile(sub, 1, 3));
  EXPECT_FALSE(window::deleteDataFromFile(folder.at("missing.txt"), 1, 3));
  EXPECT_EQ(readBytes(held), content);
}

struct FaultCase {
  const char* name;
  // Names the operation, which call of it is struck counting from 1, and optionally the kind of
  // fault and how many bytes a short call still moves.
  platform::FakeFileSystem::Fault fault;
  bool succeeds;
};

class InjectedFaults : public ::testing::TestWithParam<FaultCase> {};

// A file of three blocks, so that faults can strike in the middle of the copy.
TEST_P(InjectedFaults, AFailedStepIsReportedAndTheFileIsClosed) {
  const FaultCase& c = GetParam();
  const platform::PathString path = BOMCUT_PATH("/fake/big.bin");
  const Bytes content = randomBytes(3 * 262144 + 100, 7);
  platform::FakeFileSystem fake;
  fake.addFile(path, content);
  fake.addFault(c.fault);
  platform::ScopedFileSystemOverride use(fake);

  EXPECT_EQ(window::deleteDataFromFile(path, 1, 3), c.succeeds);
  // Holds for the failing cases too: each early return has to release the file it opened.
  EXPECT_EQ(fake.openFiles(), 0);
  EXPECT_LT(fake.calls(Operation::Read), 10) << "the copy must not spin";
  if (c.succeeds) {
    EXPECT_EQ(fake.content(path), expectedAfter(content, 1, 3));
  }
}

// Read 1 fetches the bytes to delete, so Read 2 is the first block's. A short call that moves 1000
// bytes is progress and the rest must follow; one that moves 0 must count as a failure, or the
// copy would loop for ever.
INSTANTIATE_TEST_SUITE_P(
    Faults, InjectedFaults,
    ::testing::Values(
        FaultCase{"SizeQueryFails", {Operation::GetSize, 1}, false},
        FaultCase{"SecondReadFails", {Operation::Read, 2}, false},
        FaultCase{"FirstWriteFails", {Operation::Write, 1}, false},
        // Each read and write names its offset: what a failed seek did before the first block's
        // write, that write's failure does now, and the read of the bytes to delete is the one
        // positioned call left to strike.
        FaultCase{"FirstReadFails", {Operation::Read, 1}, false},
        FaultCase{"CutFails", {Operation::Truncate, 1}, false},
        FaultCase{"ReadMovesNothing", {Operation::Read, 2, FaultKind::Short, 0}, false},
        FaultCase{"WriteMovesNothing", {Operation::Write, 2, FaultKind::Short, 0}, false},
        FaultCase{"ShortReadIsCarriedOn", {Operation::Read, 2, FaultKind::Short, 1000}, true},
        FaultCase{"ShortWriteIsCarriedOn", {Operation::Write, 1, FaultKind::Short, 1000}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Positions above 4 GiB must reach the file whole. A sparse file keeps this cheap: the
// range ends just below 4 GiB, so only the last megabyte is moved, from above 4 GiB down.
TEST(DeleteDataFromFile, MovesBytesFromAboveFourGiB) {
  TempFolder folder;
  const auto path = folder.at("sparse.bin");
  const std::uint64_t tail = 1 << 20;
  const std::uint64_t size = 4294967296ull + tail;
  const Bytes top = randomBytes(tail, 11);
  {
    // The stream closes at the end of this scope, before the size is checked and the deletion
    // opens the same file. Seeking past the end of the new file leaves the first 4 GiB as a hole.
    std::ofstream out(std::filesystem::path(path), std::ios::binary);
    ASSERT_TRUE(out.seekp(static_cast<std::streamoff>(size - tail)));
    out.write(reinterpret_cast<const char*>(top.data()), static_cast<std::streamsize>(tail));
    if (!out) GTEST_SKIP() << "the file system here cannot hold a sparse file of this size";
  }
  ASSERT_EQ(std::filesystem::file_size(std::filesystem::path(path)), size);

  const std::int32_t start = INT32_MAX;   // offset 2^31 - 2
  const std::int32_t length = INT32_MAX;  // up to just below 2^32
  ASSERT_TRUE(window::deleteDataFromFile(path, start, length));

  const std::uint64_t newSize = size - static_cast<std::uint64_t>(length);
  ASSERT_EQ(std::filesystem::file_size(std::filesystem::path(path)), newSize);
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  // The zeros that stood between the range's end and the data, then the data itself.
  const std::uint64_t movedFrom = static_cast<std::uint64_t>(start - 1) + length;
  // The range ends at offset 2147483646 + 2147483647 = 4294967293, so three zeros remain before
  // the data at 4294967296. The read below therefore starts at the old range's start and covers 3
  // + 1048576 bytes, up to the new end.
  const std::uint64_t zeros = (size - tail) - movedFrom;
  in.seekg(static_cast<std::streamoff>(start - 1));
  Bytes moved(zeros + tail);
  in.read(reinterpret_cast<char*>(moved.data()), static_cast<std::streamsize>(moved.size()));
  ASSERT_TRUE(in);
  EXPECT_EQ(Bytes(moved.begin(), moved.begin() + zeros), Bytes(zeros, 0));
  EXPECT_EQ(Bytes(moved.begin() + zeros, moved.end()), top);
}

}  // namespace

namespace {

// A file of three blocks and a little, whose copy fails part way: every byte goes back where it
// was and the mark is written back, so the file is as it was found, and the reason says so.
TEST(DeleteDataFromFile, AFailurePartWayPutsTheFileBackAsItWas) {
  const platform::PathString path = BOMCUT_PATH("/fake/big.bin");
  const Bytes content = randomBytes(3 * 262144 + 100, 5);
  const struct {
    const char* name;
    platform::FakeFileSystem::Fault fault;
  } cases[] = {
      {"the second block's write fails", {Operation::Write, 2}},
      {"the third block's write fails", {Operation::Write, 3}},
      {"the fourth block's read fails", {Operation::Read, 5}},
      {"the cut fails", {Operation::Truncate, 1}},
  };
  // Each case gets a fresh fake, so its calls are counted from 1 again and no fault carries over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeFileSystem fake;
    fake.addFile(path, content);
    fake.addFault(c.fault);
    platform::ScopedFileSystemOverride use(fake);
    platform::SystemError ignored;
    auto file = fake.OpenExclusiveAt(testing_support::inHeldFolder(fake, path),
                                     platform::LinkPolicy::Refuse, ignored);
    platform::SystemError error;
    EXPECT_FALSE(engine::deleteRange(*file, 0, 3, error));
    EXPECT_NE(error.message.find("; the file was put back as it was"), std::string::npos)
        << error.message;
    file.reset();
    EXPECT_EQ(fake.content(path), content);
  }
}

TEST(DeleteDataFromFile, WhenPuttingBackFailsTooTheReasonSaysWhereEachByteIs) {
  const platform::PathString path = BOMCUT_PATH("/fake/big.bin");
  const Bytes content = randomBytes(3 * 262144 + 100, 6);
  platform::FakeFileSystem fake;
  fake.addFile(path, content);
  // Writes 1 and 2 move two blocks and write 3 fails. Write 4 then puts the second block back, and
  // write 5 fails on the first, which is why the mix ends at byte 262143.
  fake.addFault({Operation::Write, 3});  // the third block
  fake.addFault({Operation::Write, 5});  // the second write that would put bytes back
  platform::ScopedFileSystemOverride use(fake);
  platform::SystemError error;
  {
    platform::SystemError ignored;
    auto file = fake.OpenExclusiveAt(testing_support::inHeldFolder(fake, path),
                                     platform::LinkPolicy::Refuse, ignored);
    EXPECT_FALSE(engine::deleteRange(*file, 0, 3, error));
  }
  // Two blocks had moved; the later one of them went back, the earlier one did not.
  const std::size_t mixedTo = 262144;
  EXPECT_NE(error.message.find("putting the file back failed too"), std::string::npos);
  EXPECT_NE(error.message.find("bytes 0 to 262143 are a mix of the old and the moved, from byte "
                               "262144 on it is as it was, and the 3 bytes removed from byte 0 "
                               "are missing"),
            std::string::npos)
      << error.message;
  const Bytes& after = fake.content(path);
  // The cut comes after the last block, so a failure during the copy leaves the old size.
  ASSERT_EQ(after.size(), content.size());
  EXPECT_TRUE(std::equal(after.begin() + mixedTo, after.end(), content.begin() + mixedTo));
}

// A sparse file needs the space of its holes as its bytes move: without it the file is left
// untouched, before anything is written.
TEST(DeleteDataFromFile, ASparseFileWithoutTheSpaceItNeedsIsNotTouched) {
  const platform::PathString path = BOMCUT_PATH("/fake/sparse.bin");
  const Bytes content = randomBytes(4 * 262144, 8);
  // The file is 1048576 bytes long with 262144 reported as allocated, so 786432 would have to be
  // found. Free space of 262144 is too little, 2097152 is enough.
  for (const auto& [free, succeeds] :
       {std::pair{std::uint64_t(262144), false}, std::pair{std::uint64_t(8 * 262144), true}}) {
    platform::FakeFileSystem fake;
    fake.addFile(path, content);
    fake.setAllocated(path, 262144);
    fake.setFreeSpace(free);
    platform::ScopedFileSystemOverride use(fake);
    platform::SystemError error;
    {
      platform::SystemError ignored;
      auto file = fake.OpenExclusiveAt(testing_support::inHeldFolder(fake, path),
                                       platform::LinkPolicy::Refuse, ignored);
      EXPECT_EQ(engine::deleteRange(*file, 0, 3, error), succeeds);
    }
    if (succeeds) {
      EXPECT_EQ(fake.content(path), expectedAfter(content, 1, 3));
    } else {
      EXPECT_EQ(error.message, "not enough free space to rewrite it in place");
      EXPECT_EQ(fake.content(path), content);
      EXPECT_EQ(fake.calls(Operation::Write), 0);
    }
  }
}

// A deletion of more than a block does not keep what it deletes: when it fails part way, the
// reason says which bytes are where, and the file holds exactly that.
TEST(DeleteDataFromFile, ALongDeletionThatFailsPartWaySaysWhereEachByteIs) {
  const platform::PathString path = BOMCUT_PATH("/fake/big.bin");
  const Bytes content = randomBytes(4 * 262144 + 100, 9);
  const double offset = 5, length = 300000;
  // Runs one deletion on a fresh fake, with or without a fault, and hands back the file's content
  // and the number of size queries. Success comes back as an empty error.
  const auto runWith = [&](std::optional<platform::FakeFileSystem::Fault> fault, Bytes& after,
                           int& sizeQueries) {
    platform::FakeFileSystem fake;
    fake.addFile(path, content);
    if (fault) fake.addFault(*fault);
    platform::SystemError error;
    {
      platform::SystemError ignored;
      auto file = fake.OpenExclusiveAt(testing_support::inHeldFolder(fake, path),
                                       platform::LinkPolicy::Refuse, ignored);
      if (engine::deleteRange(*file, offset, length, error)) error = {};
    }
    after = fake.content(path);
    sizeQueries = fake.calls(Operation::GetSize);
    return error;
  };
  Bytes after;
  int sizeQueries = 0;
  // The run without a fault tells how many size queries a full deletion makes, so that the loop
  // below can fail each of them in turn.
  ASSERT_TRUE(runWith(std::nullopt, after, sizeQueries).message.empty());
  const auto at = [&](double position) {
    return content.begin() + static_cast<std::ptrdiff_t>(position);
  };
  std::vector<std::pair<std::string, platform::FakeFileSystem::Fault>> cases = {
      {"a block's write fails", {Operation::Write, 2}},
      {"the cut fails", {Operation::Truncate, 1}}};
  for (int query = 1; query <= sizeQueries; ++query) {
    cases.push_back(
        {"size query " + std::to_string(query) + " fails", {Operation::GetSize, query}});
  }
  int partWay = 0;
  for (const auto& [name, fault] : cases) {
    SCOPED_TRACE(name);
    int ignored = 0;
    const platform::SystemError error = runWith(fault, after, ignored);
    ASSERT_FALSE(error.message.empty());
    ASSERT_EQ(after.size(), content.size());
    const std::string says = " on it is as it was";
    const std::size_t end = error.message.find(says);
    if (end == std::string::npos) {
      EXPECT_TRUE(after == content) << error.message;  // failed before anything was written
      continue;
    }
    ++partWay;
    // Takes the number between the nearest "from byte " (10 characters) and the phrase found
    // above: the first byte not yet written over. After one moved block it would be 5 + 262144 =
    // 262149, and bytes 5 to 262148 would hold what was at 300005 to 562148.
    const std::size_t begin = error.message.rfind("from byte ", end) + 10;
    const double written = std::stod(error.message.substr(begin, end - begin));
    EXPECT_NE(error.message.find("bytes 5 to " + std::to_string(std::uint64_t(written) - 1) +
                                 " hold what was at bytes 300005 to " +
                                 std::to_string(std::uint64_t(written + length) - 1)),
              std::string::npos)
        << error.message;
    // Three stretches cover the whole file: the bytes before the range, the moved ones up to the
    // reported position, and the untouched rest.
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 5, content.begin()));
    EXPECT_TRUE(std::equal(at(offset + length), at(written + length),
                           after.begin() + static_cast<std::ptrdiff_t>(offset)));
    EXPECT_TRUE(std::equal(at(written), content.end(),
                           after.begin() + static_cast<std::ptrdiff_t>(written)));
  }
  // The write and the cut supply at most two of these, so at least two size queries must also fail
  // after writing has begun. Otherwise the loop could pass with the untouched branch alone.
  EXPECT_GT(partWay, 3);
}

}  // namespace
