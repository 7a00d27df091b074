// The progress bar: colours and warnings by the gap, clamps, and the call of the race for the
// opponent once the own runner stays more than 40.2 units behind after 25 ticks.
#include "race/race_bar.h"
#include "tests/race/race_rig.h"

namespace duelrun::testing {
namespace {

// Starts a race between two players in a simulated world and checks the master's _RaceBar_ against
// gaps of known size. measure() points the bar at two objects it places itself, and ticks() then
// runs the world until the bar has counted far enough. The colour test skips that path and calls
// ChangeColorBar directly, while the other two let the world drive the bar.
struct Started : RacePair {
  Started() { EXPECT_TRUE(start()); world.run(0.6); }
};

// The master's bar measuring two stand-ins `gap` units apart (positive: own ahead).
_RaceBar_& measure(Started& pair, float gap, engine::GameObject*& own, engine::GameObject*& theirs) {
  engine::App& app = *pair.master->app;
  _RaceBar_& bar = *level(*pair.master)->RaceBar_->getComponent<_RaceBar_>();
  own = &app.createObject("Own");
  theirs = &app.createObject("Theirs");
  // The gap lies along z, and a gap of -41 puts the own object at 159 against 200.
  own->transform().setPosition({0, 0, 200 + gap});
  theirs->transform().setPosition({0, 0, 200});
  bar.MP = own;
  bar.OP = theirs;
  // The race has already run for a while, so the count restarts here for tests that depend on an
  // exact tick.
  bar.Iteration = 0;
  return bar;
}

// Reaching the limit of 10 is not reported as a failure; the caller just gets the count so far.
// The bar must still exist throughout, because its count is read after the wait too.
int ticks(Started& pair, _RaceBar_& bar, int n) {
  const int until = bar.Iteration + n;
  pair.world.runUntil([&] { return bar.Iteration >= until; }, 10);
  return bar.Iteration;
}

TEST(RaceBar, TheGapSetsTheColourAndTheWarnings) {
  Started pair;
  engine::App& app = *pair.master->app;
  app.prefs().setString("Vibrate", "ON");
  _RaceBar_& bar = *level(*pair.master)->RaceBar_->getComponent<_RaceBar_>();
  struct Case {
    float D;
    engine::Colour colour;
    bool vibrates;
  };
  // The colour does not follow the gap in one direction: -66.6 is red, -100 is yellow and -133.3
  // is red again.
  for (const Case c : {Case{100, _RaceBar_::kGreen, false}, Case{-50, _RaceBar_::kGreen, false},
                       Case{-100, _RaceBar_::kYellow, false}, Case{-66.6f, _RaceBar_::kRed, true},
                       Case{-133.3f, _RaceBar_::kRed, true}, Case{-150, _RaceBar_::kRed, true}}) {
    SCOPED_TRACE(c.D);
    // The device keeps earlier vibrations, so each case looks at the growth of the list.
    const size_t before = app.device().vibrations().size();
    EXPECT_EQ(bar.ChangeColorBar(c.D), c.colour);
    ASSERT_EQ(app.device().vibrations().size(), before + (c.vibrates ? 1 : 0));
    if (c.vibrates) {
      EXPECT_EQ(app.device().vibrations().back().milliseconds, 50);
    }
  }
  // The heartbeat: on every eleventh red tick.
  bar.HeartBeatIntervalCounter = 0;
  // Drops sounds started earlier, so that the first drain in the loop holds what its own tick
  // started.
  app.audio().drainStarted();
  std::vector<int> beats;
  // 22 ticks cover two full periods, which shows that the counter starts over after a beat.
  for (int i = 1; i <= 22; ++i) {
    bar.ChangeColorBar(-150);
    for (auto& s : app.audio().drainStarted())
      if (s.clip == "heart_beat") beats.push_back(i);
  }
  EXPECT_EQ(beats, (std::vector<int>{11, 22}));
}

TEST(RaceBar, TheBarAndIconsStopAtTheirEnds) {
  for (float gap : {45.0f, -45.0f, 5.0f}) {
    SCOPED_TRACE(gap);
    Started pair;
    engine::GameObject *own, *theirs;
    _RaceBar_& bar = measure(pair, gap, own, theirs);
    if (gap < 0) pair.master->nm()->OtherPlayerID.clear();  // stays under the 26 ticks anyway
    ticks(pair, bar, 2);
    const float expectScale = gap > 40 ? 40 : gap < -40 ? -40 : gap;
    // Icons move 2.5 per unit: a gap of 5 gives 12.5, and 45 would give 112.5 but stops at 100.
    // The opponent's icon mirrors the own one.
    const float expectIcon = std::max(-100.0f, std::min(100.0f, gap * 5 * 0.5f));
    EXPECT_FLOAT_EQ(bar.ColorBarImage->transform().localScale.x, expectScale);
    ASSERT_TRUE(bar.MP2D && bar.OP2D);
    EXPECT_FLOAT_EQ(bar.MP2D->transform().localPosition.x, expectIcon);
    EXPECT_FLOAT_EQ(bar.OP2D->transform().localPosition.x, -expectIcon);
  }
}

TEST(RaceBar, FortyOneUnitsBehindCallsTheRaceForTheOpponentOnTheTwentySixthTick) {
  Started pair;
  CallLog otherHears(*pair.other);
  engine::GameObject *own, *theirs;
  _RaceBar_& bar = measure(pair, -41, own, theirs);
  // This Ref can be tested after the object is destroyed, which the plain reference bar cannot.
  engine::Ref<engine::GameObject> barObject(&bar.gameObject());
  ticks(pair, bar, 25);
  // A call sent by tick 25 gets a few frames to reach the other player, so a count of zero means
  // it was not sent.
  pair.world.frames(4);
  EXPECT_EQ(otherHears.count("FG"), 0);
  ASSERT_TRUE(pair.world.runUntil([&] { return otherHears.count("FG") > 0; }, 2));
  EXPECT_EQ(otherHears.count("FG"), 1);
  // The call names the winner, here the player who hears it.
  EXPECT_EQ(*otherHears.args.back()[0].get_if<std::string>(), pair.other->vnm()->MyPlayerId);
  EXPECT_FALSE(barObject) << "the bar removes itself";
}

}  // namespace
}  // namespace duelrun::testing
