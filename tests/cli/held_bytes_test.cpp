/*
 * Feeds bytes in pieces to a buffer with a bound on what it keeps in memory, then drains it and
 * compares the result with the pieces joined. One test varies the bound and the pieces; the other
 * has the sink refuse part way.
 */
#include "cli/held_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pointer is into the caller's string and is good only while that string lives unchanged.
const std::uint8_t* bytesOf(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

std::string drained(cli::HeldBytes& held) {
  std::string out, reason;
  EXPECT_TRUE(held.drain(
      [&](const std::uint8_t* data, std::size_t size) {
        out.append(reinterpret_cast<const char*>(data), size);
        return true;
      },
      reason))
      << reason;
  return out;
}

// The pieces appended, and the bound in memory: every byte comes back once, in order, whether
// it stayed in memory, crossed the bound within a piece, or went to the temporary file.
struct HeldCase {
  std::size_t inMemory;
  std::vector<std::string> pieces;
};

class HeldBytesOrder : public testing::TestWithParam<HeldCase> {};

TEST_P(HeldBytesOrder, GivesBackEveryByteInOrder) {
  cli::HeldBytes held(GetParam().inMemory);
  std::string all, reason;
  for (const std::string& piece : GetParam().pieces) {
    ASSERT_TRUE(held.append(bytesOf(piece), piece.size(), reason)) << reason;
    all += piece;
  }
  EXPECT_EQ(held.size(), all.size());
  EXPECT_EQ(drained(held), all);
}

// In turn: nothing appended, 6 bytes under a bound of 8, exactly 6 of 6, a bound of 4 crossed
// inside "def", no memory at all with an empty piece between, and a first piece of over 1 MiB
// against 3.
INSTANTIATE_TEST_SUITE_P(Bounds, HeldBytesOrder,
                         testing::Values(HeldCase{8, {}}, HeldCase{8, {"abc", "def"}},
                                         HeldCase{6, {"abc", "def"}},
                                         HeldCase{4, {"abc", "def", "ghi"}},
                                         HeldCase{0, {"abc", "", "d"}},
                                         HeldCase{3, {std::string(1 << 20, 'x') + "end", "more"}}));

TEST(HeldBytes, StopsWhereTheSinkStops) {
  cli::HeldBytes held(2);
  std::string reason;
  // Large enough that the drain has to call the sink at least twice.
  const std::string text(600 * 1024, 'y');
  ASSERT_TRUE(held.append(bytesOf(text), text.size(), reason)) << reason;
  int pieces = 0;
  EXPECT_FALSE(held.drain(
      [&](const std::uint8_t*, std::size_t) {
        ++pieces;
        return pieces < 2;
      },
      reason));
  EXPECT_EQ(pieces, 2);
  // The sink's own refusal gives no reason, which tells it from a failure to read the bytes back.
  EXPECT_EQ(reason, "");
}

}  // namespace
