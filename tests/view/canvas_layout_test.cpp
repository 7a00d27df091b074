// The phone screen inside windows of any shape, and the pointer mapped onto the
// reference canvas with y flipped.
#include <gtest/gtest.h>

#include "view/canvas_layout.h"

namespace duelrun::view {
namespace {

TEST(CanvasLayout, FitsTheLargestPortraitAreaInTheMiddle) {
  struct Case {
    int w, h;
    CanvasLayout expected;
  };
  const Case cases[] = {
      {540, 960, {0, 0, 540, 960}},       // exactly 9:16
      {1000, 960, {230, 0, 540, 960}},    // too wide: bars at the sides
      {540, 1200, {0, 120, 540, 960}},    // too tall: bars above and below
      {0, 0, {0, 0, 1, 1}},               // a collapsed window still has a screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const CanvasLayout l = CanvasLayout::fit(c.w, c.h);
    EXPECT_EQ(l.left, c.expected.left);
    EXPECT_EQ(l.top, c.expected.top);
    EXPECT_EQ(l.width, c.expected.width);
    EXPECT_EQ(l.height, c.expected.height);
  }
}

TEST(CanvasLayout, MapsWindowPixelsToTheCanvasAndBack) {
  const CanvasLayout l = CanvasLayout::fit(1000, 960);  // screen from x 230, half scale
  float x = 0, y = 0;
  l.toCanvas(230, 959, x, y);  // bottom-left pixel
  EXPECT_NEAR(x, 1, 0.01);
  EXPECT_NEAR(y, 1, 0.01);
  l.toCanvas(500, 480, x, y);
  EXPECT_NEAR(x, 541, 0.01);
  EXPECT_NEAR(y, 959, 0.01);
  l.toCanvas(5, -40, x, y);  // outside: the nearest edge
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, kCanvasHeight);
  EXPECT_FLOAT_EQ(l.toWindowX(1080), 770);
  EXPECT_FLOAT_EQ(l.toWindowY(0), 960);
  EXPECT_FLOAT_EQ(l.toWindowY(1920), 0);
}

}  // namespace
}  // namespace duelrun::view
