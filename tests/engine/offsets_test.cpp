/*
 * Checks how a file offset held in a double is cut into two signed 32-bit halves, and how the low
 * half is read back as unsigned. The tables fix the values around 2^31 and 2^32, and the last test
 * joins the halves again to show that nothing is lost.
 */
#include <gtest/gtest.h>

#include "engine/range_deletion.h"

namespace {

TEST(ToUnsigned32, ReadsTheBitPatternAsUnsigned) {
  const struct {
    std::int32_t value;
    double expected;
  } cases[] = {{0, 0.0},           {1, 1.0},           {2147483647, 2147483647.0},
               {-1, 4294967295.0}, {-2, 4294967294.0}, {INT32_MIN, 2147483648.0}};
  for (const auto& c : cases) EXPECT_EQ(engine::toUnsigned32(c.value), c.expected) << c.value;
}

TEST(SplitOffset, GivesTheTwoHalvesOfWholeOffsets) {
  const struct {
    double offset;
    std::int32_t low;
    std::int32_t high;
  } cases[] = {{0.0, 0, 0},
               {3.0, 3, 0},
               {2147483647.0, 2147483647, 0},
               {2147483648.0, INT32_MIN, 0},
               {4294967295.0, -1, 0},
               {4294967296.0, 0, 1},
               {4294967296.0 + 3, 3, 1},
               {3 * 4294967296.0 + 2147483648.0, INT32_MIN, 3},
               {9007199254740991.0, -1, 2097151}};
  for (const auto& c : cases) {
    // Starts at a value no case expects, so a call that leaves it unset fails.
    std::int32_t high = -7;
    EXPECT_EQ(engine::splitOffset(c.offset, high), c.low) << c.offset;
    EXPECT_EQ(high, c.high) << c.offset;
  }
}

TEST(SplitOffset, RoundTripsThroughToUnsigned32) {
  // The second step, 2469135782, already has a negative low half.
  for (double offset = 0; offset < 20 * 4294967296.0; offset += 1234567891.0) {
    std::int32_t high = 0;
    const std::int32_t low = engine::splitOffset(offset, high);
    EXPECT_EQ(high * 4294967296.0 + engine::toUnsigned32(low), offset);
  }
}

}  // namespace
