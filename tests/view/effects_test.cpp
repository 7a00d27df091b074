// The window's effects from views: particles that follow their effect's clock and die
// out, pops that show the fruit's value, a hit's flash and shake that die away, and a
// boost that widens the view; all of it the same for the same views.
#include "view/effects.h"

#include <gtest/gtest.h>

#include <cmath>

namespace duelrun::view {
namespace {

// The emitter's `time` keeps its default and only `age` changes, so two calls with different ages
// give the same object 41 at two moments of one 0.6 s burst.
EmitterView burst(double age) {
  EmitterView e;
  e.object = 41;
  e.position = {0, 1, 20};
  e.colour = {1, 0.5f, 0.1f, 0.9f};
  e.size = 2;
  e.burst = true;
  e.duration = 0.6;
  e.age = age;
  return e;
}

// This sets `time` where burst() sets `age`, and leaves the burst flag, duration and age at their
// defaults.
EmitterView dust(double time) {
  EmitterView e;
  e.object = 7;
  e.position = {0, 0, 10};
  e.size = 1.6f;
  e.colour = {0.85f, 0.8f, 0.65f, 0.6f};
  e.time = time;
  return e;
}

View at(double clock) {
  View v;
  v.clock = clock;
  return v;
}

// `streamed` keeps its default here; the hit test below sets it to turn this same figure into the
// opponent's copy.
FigureView ownRunner() {
  FigureView f;
  f.object = 3;
  f.signals.executed = true;
  return f;
}

TEST(Effects, ABurstSpreadsFadesAndIsGoneAtItsEnd) {
  Effects fx;
  View v = at(1);
  v.emitters = {burst(0.05)};
  const EffectFrame early = fx.update(v);
  // ASSERT rather than EXPECT, because the loop below reads both particle lists with one index.
  ASSERT_EQ(early.particles.size(), static_cast<size_t>(Effects::kBurstParticles));
  v.emitters = {burst(0.45)};
  const EffectFrame late = fx.update(v);
  ASSERT_EQ(late.particles.size(), early.particles.size());
  float spreadEarly = 0, spreadLate = 0;
  for (size_t i = 0; i < early.particles.size(); ++i) {
    // The burst is centred on x = 0, so |x| is the sideways distance flown. A plain sum would let
    // particles going left and right cancel out.
    spreadEarly += std::abs(early.particles[i].position.x);
    spreadLate += std::abs(late.particles[i].position.x);
    EXPECT_LT(late.particles[i].colour.a, early.particles[i].colour.a);
    EXPECT_LT(late.particles[i].size, early.particles[i].size);
  }
  EXPECT_GT(spreadLate, spreadEarly * 3) << "the particles fly out from the centre";
  // An age equal to the duration already counts as over: at 0.6 of 0.6 s no particle is left.
  v.emitters = {burst(0.6)};
  EXPECT_TRUE(fx.update(v).particles.empty()) << "expired at the burst's duration";
}

TEST(Effects, ContinuousPuffsKeepACountAndTheSameTimeGivesTheSamePuffs) {
  // Two separate instances get the same views, so a random source or a counter that differed
  // between them would show up as unequal positions.
  Effects a, b;
  View v = at(2);
  size_t fewest = 1000, most = 0;
  // The view clock stays at 2 while only the emitter's time moves. The steps run from 0.013 s to
  // more than 6 s, so the puff count must not depend on having seen the moments in between.
  for (double t : {3.0, 3.013, 3.37, 9.999}) {
    v.emitters = {dust(t)};
    const EffectFrame fa = a.update(v), fb = b.update(v);
    ASSERT_EQ(fa.particles.size(), fb.particles.size());
    for (size_t i = 0; i < fa.particles.size(); ++i) {
      EXPECT_EQ(fa.particles[i].position.x, fb.particles[i].position.x);
      EXPECT_EQ(fa.particles[i].position.z, fb.particles[i].position.z);
      EXPECT_GT(fa.particles[i].colour.a, 0);
      EXPECT_LE(fa.particles[i].position.z, 10.0f) << "puffs drift back along the track";
    }
    fewest = std::min(fewest, fa.particles.size());
    most = std::max(most, fa.particles.size());
  }
  EXPECT_GE(fewest, 9u);
  EXPECT_LE(most, 12u) << "old puffs expire as new ones start";
  v.emitters.clear();
  EXPECT_TRUE(a.update(v).particles.empty()) << "a hidden effect leaves nothing behind";
}

TEST(Effects, APopShowsTheFruitsValueFromTheFirstViewThatShowsItUntilItFades) {
  struct Case {
    int value;
    const char* text;
  };
  for (const Case& c : {Case{5, "+5"}, Case{7, "+7"}, Case{9, "+9"}}) {
    Effects fx;
    // An empty view comes first, so the pickup at 1.1 is a change and not part of the starting
    // state.
    EXPECT_TRUE(fx.update(at(1)).texts.empty());
    View touched = at(1.1);
    touched.pickups = {PickupView{12, {3, 1.2f, 40}, {1, 1, 0, 1}, c.value}};
    const EffectFrame first = fx.update(touched);
    ASSERT_EQ(first.texts.size(), 1u);
    EXPECT_EQ(first.texts[0].text, c.text);
    EXPECT_FALSE(first.particles.empty());
    // The fruit is paid and gone; the pop goes on where it was, rising and fading.
    touched.clock = 1.3;
    // The pickup is still in this second view. Only one text may exist afterwards, so seeing the
    // same pickup again must not add a pop.
    fx.update(touched);
    const EffectFrame later = fx.update(at(1.6));
    ASSERT_EQ(later.texts.size(), 1u);
    EXPECT_EQ(later.texts[0].text, c.text);
    EXPECT_GT(later.texts[0].position.y, first.texts[0].position.y);
    EXPECT_LT(later.texts[0].colour.a, first.texts[0].colour.a);
    EXPECT_FLOAT_EQ(later.texts[0].position.x, 3);
    // The pop began at 1.1, so this is 0.01 s past its end. A pop started afresh by the view at
    // 1.3 would have 0.19 s left and fail here.
    EXPECT_TRUE(fx.update(at(1.11 + Effects::kPopSeconds)).texts.empty());
  }
}

TEST(Effects, AHitFlashesAndShakesOnceAndTheShakeDiesAwayToNothing) {
  Effects fx;
  // A view without a hit goes first, so that hitPlaying is seen to switch on.
  View calm = at(5);
  calm.figures = {ownRunner()};
  EffectFrame f = fx.update(calm);
  EXPECT_EQ(f.flash, 0);
  EXPECT_EQ(f.shake.x, 0);
  View hit = calm;
  hit.figures[0].signals.hitPlaying = true;
  float biggest = 0, last = 1;
  for (int i = 0; i <= 40; ++i) {
    hit.clock = 5.1 + i / 60.0;
    f = fx.update(hit);
    if (i == 0) {
      EXPECT_GT(f.flash, 0.9f);
    }
    const float size = std::hypot(f.shake.x, f.shake.y);
    biggest = std::max(biggest, size);
    // Frame 27 is 27/60 = 0.45 s after the hit. From there both values must be exactly 0, not just
    // small, so the picture comes fully to rest.
    if (i >= 27) {
      EXPECT_EQ(f.flash, 0);
      EXPECT_EQ(size, 0) << "no shake after " << Effects::kShakeSeconds << " s";
    }
    last = size;
  }
  EXPECT_GT(biggest, 0.1f);
  EXPECT_EQ(last, 0);
  // The hit clip still playing does not start another shake.
  hit.clock = 6.5;
  EXPECT_EQ(fx.update(hit).flash, 0);
  // The opponent's copy being hit shakes nothing here.
  Effects other;
  View theirs = at(1);
  theirs.figures = {ownRunner()};
  theirs.figures[0].signals.streamed = true;
  theirs.figures[0].signals.afterHit = true;
  EXPECT_EQ(other.update(theirs).flash, 0);
}

TEST(Effects, ABoostEasesTheViewWiderAndBack) {
  Effects fx;
  View v = at(0);
  v.figures = {ownRunner()};
  EXPECT_EQ(fx.update(v).widen, 1);
  v.figures[0].boosting = true;
  float widen = 1;
  for (int i = 1; i <= 30; ++i) {
    v.clock = i / 60.0;
    const EffectFrame f = fx.update(v);
    EXPECT_GE(f.widen, widen);
    widen = f.widen;
  }
  // 30 frames are half a second, enough for the easing to reach its full value and not just come
  // near it.
  EXPECT_FLOAT_EQ(widen, 1 + Effects::kBoostWiden);
  EXPECT_FLOAT_EQ(fx.frame().boost, 1);
  v.figures[0].boosting = false;
  // The clock carries on from frame 31, since the easing depends on the time between views. The 50
  // frames give it about 0.83 s to return to exactly 1.
  for (int i = 31; i <= 80; ++i) {
    v.clock = i / 60.0;
    fx.update(v);
  }
  EXPECT_EQ(fx.frame().widen, 1);
  EXPECT_EQ(fx.frame().boost, 0);
}

}  // namespace
}  // namespace duelrun::view
