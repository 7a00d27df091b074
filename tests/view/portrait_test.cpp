// The characters' cards: each figure drawn standing fills its picture recognisably,
// inside a margin at every turn, unlike the other characters, turning with the clock,
// and a locked one dark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "view/figure/portrait.h"

namespace duelrun::figure {
namespace {

constexpr int kW = 120, kH = 180;

int covered(const Picture& p) {
  int n = 0;
  for (uint32_t v : p.argb) n += (v >> 24) > 127;
  return n;
}

// Pixels where two pictures differ clearly in colour or coverage.
int differing(const Picture& a, const Picture& b) {
  int n = 0;
  for (size_t i = 0; i < a.argb.size(); ++i) {
    const uint32_t x = a.argb[i], y = b.argb[i];
    int d = 0;
    for (int shift : {0, 8, 16, 24}) d += std::abs(static_cast<int>(x >> shift & 0xFF) - static_cast<int>(y >> shift & 0xFF));
    n += d > 90;
  }
  return n;
}

// The brightest of the figure's solid pixels (0..255).
int brightest(const Picture& p) {
  int most = 0;
  for (uint32_t v : p.argb)
    if ((v >> 24) > 200) most = std::max(most, static_cast<int>(((v >> 16 & 0xFF) + (v >> 8 & 0xFF) + (v & 0xFF)) / 3));
  return most;
}

TEST(Portrait, EveryCharacterStandsInsideItsPictureAtEveryTurn) {
  for (int c = 1; c <= 5; ++c)
    for (float turn : {0.0f, 0.8f, 1.57f, 3.14f, 4.4f}) {
      SCOPED_TRACE("character " + std::to_string(c) + " turned " + std::to_string(turn));
      const Picture p = portrait(c, turn, kW, kH, false);
      ASSERT_EQ(p.argb.size(), static_cast<size_t>(kW * kH));
      EXPECT_GT(covered(p), kW * kH / 12) << "too small to see";
      int top = kH, bottom = -1;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          if ((p.at(x, y) >> 24) == 0) continue;
          EXPECT_TRUE(x > 0 && x < kW - 1 && y > 0 && y < kH - 1) << "cut at the edge: " << x << "," << y;
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
      EXPECT_GT(bottom - top, kH / 2) << "stands tall in its picture";
    }
}

TEST(Portrait, CharactersLookUnlikeEachOtherAndTurn) {
  for (int a = 1; a <= 5; ++a) {
    const Picture pa = portrait(a, 0.3f, kW, kH, false);
    for (int b = a + 1; b <= 5; ++b)
      EXPECT_GT(differing(pa, portrait(b, 0.3f, kW, kH, false)), kW * kH / 20) << a << " and " << b;
    EXPECT_GT(differing(pa, portrait(a, 1.8f, kW, kH, false)), kW * kH / 50) << a << " does not turn";
  }
}

TEST(Portrait, ALockedCharacterIsADarkSilhouette) {
  for (int c = 1; c <= 5; ++c) {
    const Picture lit = portrait(c, 0.3f, kW, kH, false), dark = portrait(c, 0.3f, kW, kH, true);
    EXPECT_NEAR(covered(lit), covered(dark), kW * kH / 100) << "the same outline";
    EXPECT_LT(brightest(dark), 90) << c << ": no part of it lit";
    EXPECT_GT(brightest(lit), 130) << c << ": its face and hands lit";
  }
  // The silhouettes of two characters still differ in outline.
  EXPECT_GT(differing(portrait(2, 0, kW, kH, true), portrait(3, 0, kW, kH, true)), kW * kH / 30);
}

TEST(Portrait, AnEmptyPictureIsEmpty) {
  EXPECT_TRUE(portrait(1, 0, 0, 50, false).argb.empty());
  EXPECT_EQ(portrait(9, 0, 10, 10, false).argb.size(), 100u);  // unknown numbers draw the first
}

}  // namespace
}  // namespace duelrun::figure
