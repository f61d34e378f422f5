/*
 * Checks the layout arithmetic without making a window: frame, list and column sizes in twips, and
 * their conversion to pixels at 1440 twips to the inch.
 */
#include "window/layout.h"

#include <gtest/gtest.h>

namespace {

TEST(LowerLayout, FollowsTheClientArea) {
  // At 0 by 0 the expected frame is the difference with its sign dropped: 0 - 240 gives 240, 0 -
  // 2055 gives 2055. The list is the frame less 240 and 960.
  const struct {
    float width, height;
    window::LowerLayout expected;
  } cases[] = {
      {7800, 6000, {7560, 3945, 7320, 2985}},
      {0, 0, {240, 2055, 0, 1095}},  // minimised
      {9000, 7000, {8760, 4945, 8520, 3985}},
  };
  for (const auto& c : cases) {
    const window::LowerLayout layout = window::lowerLayout(c.width, c.height);
    EXPECT_EQ(layout.frame2Width, c.expected.frame2Width) << c.width;
    EXPECT_EQ(layout.frame2Height, c.expected.frame2Height) << c.height;
    EXPECT_EQ(layout.listViewWidth, c.expected.listViewWidth) << c.width;
    EXPECT_EQ(layout.listViewHeight, c.expected.listViewHeight) << c.height;
  }
}

TEST(ColumnWidth, IsTheListWidthLessOneHundredTwips) {
  EXPECT_EQ(window::columnWidthFor(7335), 7235);
  // 40 - 100 is -60, and the sign is dropped.
  EXPECT_EQ(window::columnWidthFor(40), 60);
}

TEST(TwipsToPixels, RoundsHalvesToEven) {
  EXPECT_EQ(window::twipsToPixels(7800, 96), 520);
  EXPECT_EQ(window::twipsToPixels(7800, 144), 780);
  EXPECT_EQ(window::twipsToPixels(7.5, 96), 0);   // 0.5 px
  EXPECT_EQ(window::twipsToPixels(22.5, 96), 2);  // 1.5 px
  EXPECT_EQ(window::twipsToPixels(37.5, 96), 2);  // 2.5 px
  EXPECT_EQ(window::pixelsToTwips(520, 96), 7800);
}

}  // namespace
