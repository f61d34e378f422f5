/*
 * Turns a client size into control sizes by subtracting offsets, and converts between twips and
 * pixels.
 */
#include "window/layout.h"

#include <cmath>

namespace window {

LowerLayout lowerLayout(float clientWidth, float clientHeight) {
  using namespace twips;
  LowerLayout layout;
  // At 7800 by 6000 the frame gets 7560 by 3945 and the list 7320 by 2985.
  layout.frame2Width = std::fabs(clientWidth - kFrame2Left - kFrame2Left);
  layout.frame2Height = std::fabs(clientHeight - kFrame2Top - kStatusBarHeight - kFrame2Left);
  layout.listViewWidth = std::fabs(layout.frame2Width - kListViewLeft - kListViewLeft);
  layout.listViewHeight = std::fabs(layout.frame2Height - kListViewTop - kListViewLeft);
  return layout;
}

float columnWidthFor(float listViewWidth) { return std::fabs(listViewWidth - 100.0f); }

int twipsToPixels(double twips, int dotsPerInch) {
  // At 96 dots per inch, 120 twips give 8 pixels.
  return static_cast<int>(std::nearbyint(twips * dotsPerInch / 1440.0));
}

float pixelsToTwips(int pixels, int dotsPerInch) {
  return static_cast<float>(pixels * 1440.0 / dotsPerInch);
}

}  // namespace window
