// The interface's icons: every name the screens use draws something inside the box
// it is given, each looks unlike the others, and names that are not icons draw nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "view/icons.h"

namespace duelrun::view {
namespace {

// The names the content's sprites and the view's dressing may carry after "icon:".
const char* const kScreensUse[] = {"coin",  "trophy", "heart",  "heart_empty", "star",  "star_empty", "crown",      "king",
                                   "pause", "gear",   "lock",   "person",      "friends", "play",     "close",      "back",
                                   "arrow_left", "arrow_right", "search", "check", "cross", "info",
                                   "dot", "bolt", "podium", "share", "exit", "add_friend"};

int inked(const std::vector<uint8_t>& mask) {
  return static_cast<int>(std::count_if(mask.begin(), mask.end(), [](uint8_t a) { return a > 127; }));
}

TEST(Icons, EveryIconTheScreensUseFitsItsBoxWithShapeInside) {
  EXPECT_EQ(icons::names().size(), std::size(kScreensUse));
  // A wide box: the icon keeps its aspect, centred, so the sides stay empty.
  constexpr int kW = 96, kH = 64, kLeft = (kW - kH) / 2;
  for (const char* name : kScreensUse) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(icons::known(name));
    for (const icons::Shape& s : icons::shapes(name))
      for (const icons::Point& p : s.points) {
        EXPECT_GE(p.x, -0.01f);
        EXPECT_LE(p.x, 1.01f);
        EXPECT_GE(p.y, -0.01f);
        EXPECT_LE(p.y, 1.01f);
      }
    const std::vector<uint8_t> mask = icons::coverage(name, kW, kH);
    ASSERT_EQ(mask.size(), static_cast<size_t>(kW * kH));
    const int area = inked(mask);
    EXPECT_GT(area, kH * kH / 10) << "too faint to read";
    EXPECT_LT(area, kH * kH * 9 / 10) << "a filled square, not a shape";
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        if (x < kLeft || x >= kLeft + kH) {
          ASSERT_EQ(mask[static_cast<size_t>(y * kW + x)], 0) << x << "," << y;
        }
      }
  }
}

TEST(Icons, NoTwoIconsLookAlike) {
  constexpr int kSide = 48;
  for (size_t i = 0; i < std::size(kScreensUse); ++i)
    for (size_t j = i + 1; j < std::size(kScreensUse); ++j) {
      const auto a = icons::coverage(kScreensUse[i], kSide, kSide), b = icons::coverage(kScreensUse[j], kSide, kSide);
      int differ = 0;
      for (size_t k = 0; k < a.size(); ++k) differ += (a[k] > 127) != (b[k] > 127);
      EXPECT_GT(differ, kSide * kSide / 25) << kScreensUse[i] << " and " << kScreensUse[j];
    }
}

TEST(Icons, OutlinedIconsAreHollowInside) {
  // The empty heart and star are their full shapes with the middle cut away.
  constexpr int kSide = 64;
  for (const auto& [full, hollow] : {std::pair{"heart", "heart_empty"}, std::pair{"star", "star_empty"}}) {
    const auto f = icons::coverage(full, kSide, kSide), h = icons::coverage(hollow, kSide, kSide);
    const size_t middle = static_cast<size_t>(kSide / 2 * kSide + kSide / 2);
    EXPECT_GT(f[middle], 200) << full;
    EXPECT_EQ(h[middle], 0) << hollow;
    EXPECT_LT(inked(h), inked(f) * 3 / 4) << hollow;
  }
}

TEST(Icons, NamesThatAreNotIconsDrawNothing) {
  for (const char* name : {"", "Coin", "coin ", "figure:1", "icon:coin", "unknown"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(icons::known(name));
    EXPECT_TRUE(icons::shapes(name).empty());
    const auto mask = icons::coverage(name, 20, 20);
    EXPECT_EQ(std::accumulate(mask.begin(), mask.end(), 0), 0);
  }
  EXPECT_TRUE(icons::coverage("coin", 0, 10).empty());
}

}  // namespace
}  // namespace duelrun::view
