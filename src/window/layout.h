#pragma once

namespace window {

// The designed layout, in twips (1/1440 inch), as the window's scale has it throughout.
namespace twips {
inline constexpr float kClientWidth = 7800;
inline constexpr float kClientHeight = 6000;
inline constexpr float kFrame2Left = 120;
inline constexpr float kFrame2Top = 1560;
inline constexpr float kListViewLeft = 120;
inline constexpr float kListViewTop = 840;
inline constexpr float kListViewWidth = 7335;
inline constexpr float kStatusBarHeight = 375;
}  // namespace twips

struct LowerLayout {
  float frame2Width;
  float frame2Height;
  float listViewWidth;
  float listViewHeight;
};

// Where the lower frame and the list go for a client area of the given size, in twips. The
// margins right and below are each control's own left offset; absolute values keep every
// size at 0 or above, also for a minimised window.
LowerLayout lowerLayout(float clientWidth, float clientHeight);

// The width of the list's only column for a list of the given width, in twips.
float columnWidthFor(float listViewWidth);

// Whole pixels for a length in twips at the given resolution; a half goes to the even
// neighbour.
int twipsToPixels(double twips, int dotsPerInch);
float pixelsToTwips(int pixels, int dotsPerInch);

}  // namespace window
