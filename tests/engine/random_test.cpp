// The engine's random draws: the same numbers for a seed on every library, the ends of
// their ranges, and no result more likely than another.
#include "platform/engine/random.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

namespace duelrun::engine {
namespace {

// Hands out the given words in turn and counts them.
struct Words {
  std::vector<uint64_t> words;
  size_t taken = 0;
  uint64_t operator()() { return words.at(taken++); }
};

constexpr uint64_t top(uint32_t x) { return static_cast<uint64_t>(x) << 32; }

TEST(Random, ASeedGivesTheSameDrawsOnEveryLibrary) {
  // Worked out apart from this code, from the generator's definition.
  struct Row {
    uint64_t seed;
    std::array<int, 8> below5;
    std::array<int, 4> below9999;
    std::array<int, 4> from_minus3_to_4;
    std::array<float, 4> pitch;  // [0.9, 1.8]
    std::array<int, 2> whole_int;
  };
  const Row rows[] = {
      {4,
       {3, 2, 2, 0, 2, 0, 4, 0},
       {7564, 7749, 6747, 4476},
       {0, -1, 3, 1},
       {1.22881424f, 1.08099151f, 1.71940446f, 1.56646216f},
       {1463874128, -745956227}},
      {1,
       {0, 0, 2, 0, 1, 4, 2, 0},
       {5697, 6351, 894, 5561},
       {2, -2, -1, -2},
       {1.16267812f, 1.62291265f, 1.32713437f, 1.14294553f},
       {-918943407, 1069407262}},
      {0xdeadbeef,
       {3, 3, 1, 0, 1, 3, 0, 4},
       {3870, 9340, 8455, 5125},
       {-2, 1, 0, -1},
       {1.27292097f, 1.17093349f, 1.66964412f, 1.55849409f},
       {770551816, 1659535456}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seed);
    Random r(row.seed);
    for (int v : row.below5) EXPECT_EQ(r.range(0, 5), v);
    for (int v : row.below9999) EXPECT_EQ(r.range(0, 9999), v);
    for (int v : row.from_minus3_to_4) EXPECT_EQ(r.range(-3, 4), v);
    for (float v : row.pitch) EXPECT_EQ(r.range(0.9f, 1.8f), v);
    for (int v : row.whole_int) EXPECT_EQ(r.range(INT_MIN, INT_MAX), v);
  }
  // The generator itself: the standard's check value of its 10000th word for the default seed.
  std::mt19937_64 gen;
  gen.discard(9999);
  EXPECT_EQ(gen(), 9981545732273789042ull);

  Random a(4);
  a.range(0, 5);
  a.reseed(1);
  EXPECT_EQ(a.range(0, 5), 0) << "reseeding starts the seed's sequence over";
}

TEST(Random, IntegersReachBothEndsOfTheRangeAndNoFurther) {
  struct Case {
    int lo, hi;
    uint32_t x;  // the top half of the word drawn
    int expected;
  };
  const Case cases[] = {
      {0, 5, 1, 0},  // x = 0 is the one surplus word of a range of 5 (2^32 mod 5 = 1)
      {0, 5, 0xffffffffu, 4},
      {-3, 4, 0xffffffffu, 3},
      {7, 8, 0, 7},  // a range of one has no surplus
      {7, 8, 0xffffffffu, 7},
      {INT_MIN, INT_MAX, 1, INT_MIN},
      {INT_MIN, INT_MAX, 0xffffffffu, INT_MAX - 1},
      {5, 5, 0xffffffffu, 5},  // empty: lo, and no word taken
      {5, 3, 0xffffffffu, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "[" << c.lo << ", " << c.hi << ") x=" << c.x);
    Words w{{top(c.x), top(1)}};
    EXPECT_EQ(draw::range(w, c.lo, c.hi), c.expected);
    EXPECT_EQ(w.taken, c.hi > c.lo ? 1u : 0u);
  }

  Random r(4);
  bool seen[3] = {};
  for (int i = 0; i < 1000; ++i) {
    const int v = r.range(10, 13);
    ASSERT_GE(v, 10);
    ASSERT_LT(v, 13);
    seen[v - 10] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST(Random, AWordInTheSurplusIsDrawnAgain) {
  struct Case {
    int lo, hi;
    std::vector<uint32_t> xs;  // the top halves of the words in turn
    int64_t offset;            // the draw less lo
  };
  const Case cases[] = {
      {0, 5, {0, 0, 0x40000000u}, 1},
      {INT_MIN, INT_MAX, {0, 3}, 2},  // 2^32 - 1 values: x = 0 is the surplus
      // lo + 3 * 2^30: the surplus is 2^30 of the 2^32 words, every x divisible by 4.
      {INT_MIN, 1 << 30, {0, 4, 5}, 3},
      {INT_MIN, 1 << 30, {8, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "[" << c.lo << ", " << c.hi << ")");
    Words w;
    for (uint32_t x : c.xs) w.words.push_back(top(x));
    EXPECT_EQ(static_cast<int64_t>(draw::range(w, c.lo, c.hi)) - c.lo, c.offset);
    EXPECT_EQ(w.taken, c.xs.size());
  }
}

TEST(Random, FloatsReachBothEnds) {
  const uint64_t lowest = 0, highest = ~uint64_t{0};
  EXPECT_EQ(draw::range(lowest, 0.9f, 1.8f), 0.9f);
  EXPECT_EQ(draw::range(highest, 0.9f, 1.8f), 1.8f) << "rounding to float reaches hi";
  EXPECT_EQ(draw::range(highest, -2.0f, -1.0f), -1.0f);
  EXPECT_EQ(draw::unit(lowest), 0.0);
  EXPECT_LT(draw::unit(highest), 1.0);
  EXPECT_EQ(draw::unit(highest), 1.0 - 0x1p-53);
  EXPECT_EQ(draw::unit(uint64_t{1} << 63), 0.5);
  EXPECT_EQ(draw::range(highest, 3.0f, 3.0f), 3.0f);

  Random r(4);
  for (int i = 0; i < 10000; ++i) {
    const float v = r.range(0.9f, 1.8f);
    ASSERT_GE(v, 0.9f);
    ASSERT_LE(v, 1.8f);
  }
}

// The share of `draws` draws for which `hit` holds, from seed 4.
template <class Draw, class Hit>
double share(int draws, Draw draw, Hit hit) {
  Random r(4);
  int hits = 0;
  for (int i = 0; i < draws; ++i) hits += hit(draw(r)) ? 1 : 0;
  return static_cast<double>(hits) / draws;
}

TEST(Random, NoResultIsMoreLikelyThanAnother) {
  // A range of 3 * 2^30 values shows both ways of getting it wrong at their worst: taking
  // x mod n makes the first 2^30 results twice as likely (a share of 1/2, not 1/3), and the
  // product without the surplus check makes every third result twice as likely.
  constexpr int kDraws = 30000;
  constexpr double kTolerance = 0.015;  // about five standard deviations of a share near 1/3
  const int lo = INT_MIN, hi = 1 << 30;  // lo + 3 * 2^30
  const auto offset = [](int v) { return static_cast<int64_t>(v) - INT_MIN; };
  EXPECT_NEAR(share(kDraws, [&](Random& r) { return r.range(lo, hi); }, [&](int v) { return offset(v) < (int64_t{1} << 30); }),
              1.0 / 3, kTolerance);
  EXPECT_NEAR(share(kDraws, [&](Random& r) { return r.range(lo, hi); }, [&](int v) { return offset(v) % 3 == 0; }),
              1.0 / 3, kTolerance);

  // Small ranges, as the game draws them: each value's share is 1/n.
  for (int n : {2, 3, 5, 7, 20}) {
    SCOPED_TRACE(n);
    for (int v = 0; v < n; ++v)
      EXPECT_NEAR(share(kDraws, [n](Random& r) { return r.range(0, n); }, [v](int got) { return got == v; }), 1.0 / n,
                  0.02);
  }
  // Floats: each tenth of the range holds a tenth of the draws.
  for (int tenth = 0; tenth < 10; ++tenth)
    EXPECT_NEAR(share(kDraws, [](Random& r) { return r.unit(); },
                      [tenth](double u) { return u >= tenth / 10.0 && u < (tenth + 1) / 10.0; }),
                0.1, 0.01);
}

}  // namespace
}  // namespace duelrun::engine
