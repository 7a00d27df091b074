// The endless run: the tile window, the pace, the score, fruit, stamina and boost,
// and what a hit does.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "game/scene_index.h"
#include "runner/endless_interface.h"
#include "runner/fruit_pickup.h"
#include "runner/level_manager.h"
#include "runner/particle_controller.h"
#include "runner_rig.h"

namespace duelrun::testing {
namespace {

// Builds a fresh endless scene for each test and offers helpers that move the runner, lay a fruit
// out of reach or empty the track, so that a test can single out one rule while the rest of the
// scene keeps running.
class Endless : public ::testing::Test {
 protected:
  Endless() : rig(kEndlessScene) {}
  // Looks the component up by tag on each call and dereferences it unchecked, so it needs a scene
  // with a LevelManager object, as the endless one has.
  LM& lm() { return *rig.app.findWithTag("LevelManager")->getComponent<LM>(); }
  std::vector<float> tileZs() {
    std::vector<float> out;
    for (engine::GameObject* t : rig.app.findAllWithTag("Sets")) out.push_back(t->transform().position().z);
    return out;
  }
  // Moves the runner to z (the level reacts in the next frame).
  void placeRunner(float z) {
    // Only z is changed; x and y are kept, so the runner stays in its lane and at its height.
    engine::Vec3 p = rig.runner().transform().position();
    p.z = z;
    rig.runner().transform().setPosition(p);
  }
  // A fruit of that name, touching nothing, switched on as the runner's touch does.
  PickUps& fruit(const std::string& name) {
    // The fruit is made far off the track, at x 20 and height 50, so the runner cannot collect it
    // by itself. The name is set before the component is switched on, because the payout goes by
    // the name and not by the prefab.
    engine::GameObject* made = rig.app.instantiate("Pickups/Banana", {20, 50, 0});
    auto* pick = made->getComponent<PickUps>();
    pick->Name = name;
    pick->setEnabled(true);
    return *pick;
  }
  // Removes every obstacle and fruit laid so far.
  void clearTrack() {
    for (const char* tag : {"OBS", "PickUps"})
      for (engine::GameObject* o : rig.app.findAllWithTag(tag)) rig.app.destroy(o);
    // One frame runs after the destroy calls, so the objects are gone before the test goes on.
    rig.frame();
  }
  // Stops the runner where it is: no movement, no new tiles.
  void freeze() {
    clearTrack();
    rig.tpc().Executed = false;
  }
  RunnerRig rig;
};

TEST_F(Endless, StartsWithTwoTilesAndTheRunnerBehindThem) {
  EXPECT_EQ(tileZs(), (std::vector<float>{0, 30}));
  EXPECT_EQ(lm().StartingTiles[0]->name(), "Tile1");
  EXPECT_EQ(lm().StartingTiles[1]->name(), "Tile0");
  EXPECT_NEAR(rig.runner().transform().position().z, -6, 0.1);
  EXPECT_EQ(lm().ScoreVar, 0);
  EXPECT_TRUE(rig.tpc().Executed);
  EXPECT_TRUE(rig.anim().getBool("Executed"));
}

// Tiles lie 30 apart and a new one is laid as the runner passes 0, 30, 60 and so on. At 0.5 the
// tile at 60 appears; at 10 nothing is due; at 31 the tile at 90 appears and the one at 0 goes,
// which keeps three. The steps build on each other, so their order matters.
TEST_F(Endless, TheTileWindowFollowsTheCheckpoints) {
  clearTrack();
  struct Step {
    float runnerZ;
    std::vector<float> tiles;
  } steps[] = {
      {-1, {0, 30}},
      {0.5f, {0, 30, 60}},
      {10, {0, 30, 60}},
      {31, {30, 60, 90}},  // the fourth tile replaces the oldest
      {61, {60, 90, 120}},
      {95, {90, 120, 150}},
      {200, {120, 150, 180}},  // at most one tile per frame: the window catches up
  };
  for (const Step& s : steps) {
    placeRunner(s.runnerZ);
    rig.frame();
    EXPECT_EQ(tileZs(), s.tiles) << "runner at " << s.runnerZ;
  }
  // The runner is still at 200, so without moving it another frame lays the tile at 210.
  rig.frame();
  EXPECT_EQ(tileZs(), (std::vector<float>{150, 180, 210}));
}

TEST_F(Endless, ThePaceRisesPerTileUpToItsCeilings) {
  // 200 updates are meant to be more than enough to reach every ceiling. Speed must stop at
  // exactly 20, while the other two may pass their limit by less than one step, 0.008 and 0.01.
  for (int i = 0; i < 200; ++i) lm().UpdateSpeed();
  EXPECT_FLOAT_EQ(rig.tpc().Speed, 20);
  EXPECT_GE(lm().SlideSpeed, 1.4f);
  EXPECT_LT(lm().SlideSpeed, 1.4f + 0.008f);
  EXPECT_GE(lm().RunSpeed, 1.6f);
  EXPECT_LT(lm().RunSpeed, 1.6f + 0.01f);
}

TEST_F(Endless, ScoreIsTwiceTheDistanceTruncated) {
  // 10.7 doubles to 21.4 and is cut to 21, 0.49 gives 0.98 and so 0, and a runner still behind the
  // start scores 0 rather than a negative number.
  for (auto [z, score] : {std::pair{10.7f, 21}, std::pair{-3.0f, 0}, std::pair{0.49f, 0}, std::pair{100.0f, 200}}) {
    placeRunner(z);
    lm().ScoreGenrator();
    EXPECT_EQ(lm().ScoreVar, score) << z;
  }
}

TEST_F(Endless, FruitPaysAfterAFifthOfASecond) {
  freeze();
  rig.tpc().CurrentStamina = 5;
  PickUps& pine = fruit("Pine");
  // Collecting destroys the fruit, which leaves the plain reference unusable. The Ref turns false
  // once the object is gone, so it can be asked safely at the end.
  engine::Ref<engine::GameObject> held(&pine.gameObject());
  rig.runFor(0.18);
  EXPECT_EQ(lm().BonasScore, 0);
  // The two runs add up to 0.23 s, just past the 0.2 s delay, so the 9 points and 0.4 stamina must
  // arrive between 0.18 s and here.
  rig.runFor(0.05);
  EXPECT_EQ(lm().BonasScore, 9);
  EXPECT_FLOAT_EQ(rig.tpc().CurrentStamina, 5.4f);
  EXPECT_FALSE(held);
}

TEST_F(Endless, FruitPayouts) {
  // Pine adds 0.4 stamina, so 9.8 would become 10.2 and is held at 10. During a boost the fruit
  // still pays points but no stamina, and an unknown or empty name pays nothing although the fruit
  // is removed all the same.
  struct Case {
    const char* name;
    float stamina;
    bool boosting;
    int bonus;
    float staminaAfter;
  } cases[] = {
      {"Banana", 5, false, 5, 5.3f}, {"Berry", 5, false, 7, 5.35f}, {"Pine", 9.8f, false, 9, 10},
      {"Pine", 10, false, 9, 10},    {"Pine", 5, true, 9, 5},        {"Apple", 5, false, 0, 5},
      {"", 5, false, 0, 5},
  };
  freeze();
  for (const Case& c : cases) {
    lm().BonasScore = 0;
    rig.tpc().CurrentStamina = c.stamina;
    rig.tpc().BoostActive = c.boosting;
    rig.tpc().stopAllRoutines();  // no recharge or drain during the case
    PickUps& f = fruit(c.name);
    engine::Ref<engine::GameObject> held(&f.gameObject());
    rig.tpc().BoostActive = c.boosting;
    // Sixteen frames reach past the payout delay. The boost flag is set again before each one, so
    // it has the wanted value in whichever frame the fruit pays.
    for (int i = 0; i < 16; ++i) {
      rig.tpc().BoostActive = c.boosting;
      rig.frame();
    }
    EXPECT_EQ(lm().BonasScore, c.bonus) << c.name;
    EXPECT_FLOAT_EQ(rig.tpc().CurrentStamina, c.staminaAfter) << c.name;
    EXPECT_FALSE(held) << c.name;
  }
}

TEST_F(Endless, TouchingFruitCollectsItOnce) {
  clearTrack();
  const float z = rig.runner().transform().position().z;
  // This berry lies on the track 3 ahead, so it is collected by the runner's own touch. The count
  // of 1 and the 7 points show that running on through it does not pay again.
  engine::Ref<engine::GameObject> berry = rig.app.instantiate("Pickups/Berry", {0, 1, z + 3});
  rig.runFor(0.6);
  EXPECT_EQ(lm().BonasScore, 7);
  EXPECT_EQ(lm().fruitPaid, 1);
  EXPECT_FALSE(berry);
}

TEST_F(Endless, BoostSpeedFollowsStaminaAndEnds) {
  freeze();
  rig.tpc().ActiveBoostFUNX();
  EXPECT_TRUE(rig.tpc().BoostActive);
  // Nine ticks of 0.3 s take it from 10 to 1, then the boost ends.
  rig.runFor(2.72);
  EXPECT_FLOAT_EQ(rig.tpc().CurrentStamina, 1);
  EXPECT_TRUE(rig.tpc().BoostActive);
  // The call itself ends the boost: at a stamina of 1 it still returns a term of 1 but clears
  // BoostActive. The flag is therefore read before and after, and the order of these lines
  // matters.
  EXPECT_EQ(rig.tpc().BoostFunction(), 1);
  EXPECT_FALSE(rig.tpc().BoostActive);

  // The boost term per stamina: 8 at full, 7 at 90 % (7.2 truncated), ...
  for (auto [s, term] : {std::pair{10.0f, 8}, std::pair{9.0f, 7}, std::pair{5.0f, 4}, std::pair{1.5f, 1}}) {
    // The term is 0.8 of the stamina, cut to a whole number: 5 gives 4, and 1.5 gives 1.2 and so
    // 1. The flag is set again in each pass so that every value is measured during a boost.
    rig.tpc().BoostActive = true;
    rig.tpc().CurrentStamina = s;
    EXPECT_EQ(rig.tpc().BoostFunction(), term) << s;
  }
  rig.tpc().CurrentStamina = 1;
  EXPECT_EQ(rig.tpc().BoostFunction(), 1);
  EXPECT_FALSE(rig.tpc().BoostActive);
}

TEST_F(Endless, BoostTicksAndChains) {
  struct Case {
    int boosts;
    double seconds;
    float stamina;
  } cases[] = {
      {1, 0.31, 9}, {1, 0.61, 8}, {2, 0.31, 8},  // two chains drain twice as fast
      {2, 0.61, 6}, {1, 2.72, 1},
  };
  for (const Case& c : cases) {
    // Each case gets its own scene, so no stamina or running drain carries over. Every activation
    // starts its own chain of ticks: two chains over 0.61 s tick twice each and take 10 down to 6.
    RunnerRig r(kEndlessScene);
    r.tpc().Executed = false;
    for (int i = 0; i < c.boosts; ++i) r.tpc().ActiveBoostFUNX();
    r.runFor(c.seconds);
    EXPECT_FLOAT_EQ(r.tpc().CurrentStamina, c.stamina) << c.boosts << " boosts, " << c.seconds << " s";
  }
}

TEST_F(Endless, ABoostWithoutStaminaEndsAtOnce) {
  clearTrack();
  rig.tpc().CurrentStamina = 1;
  rig.tpc().ActiveBoostFUNX();
  EXPECT_TRUE(rig.tpc().BoostActive);
  // The track is cleared but the runner is not frozen, so its own frames find the stamina at 1 and
  // end the boost. The following 0.3 s show that the drain takes nothing below 1.
  rig.frames(2);
  EXPECT_FALSE(rig.tpc().BoostActive);
  rig.runFor(0.3);
  EXPECT_FLOAT_EQ(rig.tpc().CurrentStamina, 1);
}

TEST_F(Endless, StaminaRechargesHalfAPerSecond) {
  freeze();
  // Stops any recharge already running, since a second one beside the routine started below would
  // fill the bar too fast.
  rig.tpc().stopAllRoutines();
  rig.tpc().CurrentStamina = 1;
  rig.tpc().startRoutine(rig.tpc().RechargeStaminaOverTime());
  // Half a point comes in whole steps, one a second: 17 steps in 17.5 s take 1 to 9.5, and the
  // next second brings the 18th and a full 10. The slider shows the share of 10, so a full bar is
  // 1.
  rig.runFor(17.5);
  EXPECT_FLOAT_EQ(rig.tpc().CurrentStamina, 9.5f);
  rig.runFor(1);
  EXPECT_FLOAT_EQ(rig.tpc().CurrentStamina, 10);
  EXPECT_FLOAT_EQ(rig.app.findWithTag("MyStamina")->getComponent<engine::Slider>()->value(), 1);
}

TEST_F(Endless, AHitSlowsTheRunnerAndEndsTheRunOnce) {
  clearTrack();
  rig.app.prefs().setString("Vibrate", "ON");
  const float z = rig.runner().transform().position().z;
  engine::GameObject* tile = rig.app.findAllWithTag("Sets").front();
  // Both obstacles are children of the tile, the block 4 ahead and the train 12, so the first run
  // reaches only the block. That the tile survives shows that the block removes itself and not its
  // parent.
  engine::Ref<engine::GameObject> block = rig.app.instantiate("OBS/Block", {0, 0, z + 4}, {}, tile);
  engine::Ref<engine::GameObject> train = rig.app.instantiate("OBS/Train", {0, 0, z + 12}, {}, tile);
  rig.runFor(0.4);
  EXPECT_FALSE(block) << "a single obstacle removes itself";
  EXPECT_TRUE(rig.app.alive(tile->id()));
  EXPECT_EQ(rig.tpc().hits, 1);
  EXPECT_FLOAT_EQ(rig.tpc().Speed, 1);
  EXPECT_LT(rig.tpc().SpeedController, 0.6f);
  EXPECT_FALSE(rig.runner().getComponent<IM>()->enabled());
  EXPECT_EQ(rig.tpc().PlayerState, "Delay");
  ASSERT_EQ(rig.app.device().vibrations().size(), 1u);
  EXPECT_EQ(rig.app.device().vibrations()[0].milliseconds, 250);
  EXPECT_EQ(rig.app.findObjectOfType<DestroyX>() != nullptr, true) << "a burst was made";

  // Still moving slowly into the train: a second hit removes the whole train.
  rig.tpc().Speed = 15;
  rig.runFor(0.5);
  EXPECT_EQ(rig.tpc().hits, 2);
  EXPECT_FALSE(train);
  EXPECT_TRUE(rig.tpc().enabled());

  // The hit animation ends the run once.
  rig.runFor(1.2);
  EXPECT_TRUE(rig.tpc().gameOverDone());
  EXPECT_FALSE(rig.tpc().enabled());
  EXPECT_FLOAT_EQ(rig.tpc().Speed, 0);
  EXPECT_FLOAT_EQ(rig.capsule().radius, 0);
  // The count of tiles laid is noted once the run is over; an equal count two seconds later shows
  // that the track no longer grows.
  const auto laid = lm().tilesLaid;
  rig.runFor(2);
  EXPECT_EQ(lm().tilesLaid, laid);
  EXPECT_EQ(rig.app.findObjectOfType<DestroyX>(), nullptr) << "bursts remove themselves";
}

// The detector switched off right after the frame of a swipe keeps that swipe's flag until it
// is switched on again; the runner does not act on it again, nor on a swipe while it is off.
TEST(EndlessSwipes, ASwipeCaughtByTheDetectorSwitchingOffIsNotReplayed) {
  struct Case {
    const char* name;
    std::function<void(RunnerRig&)> switchOff;
    std::function<void(RunnerRig&)> switchOn;  // none: the detector stays off for the run
  };
  const Case cases[] = {
      {"hit",
       [](RunnerRig& rig) {
         // The hit lands in the fixed step before the detector's next update.
         engine::GameObject* block = rig.app.instantiate("OBS/Block", {0, 0, 500});
         // The collision handler is called directly with a block placed at z 500, far out of
         // reach, so the hit falls exactly between two updates of the detector.
         rig.tpc().onCollisionEnter(engine::Collision{nullptr, block});
       },
       nullptr},
      {"pause", [](RunnerRig& rig) { rig.app.findObjectOfType<IngameUIManager>()->Pause(); },
       [](RunnerRig& rig) { rig.app.findObjectOfType<IngameUIManager>()->Resume(); }},
  };
  auto laneSwitches = [](RunnerRig& rig) {
    // Reading the sounds also clears them, so each count covers only the time since the previous
    // call. The bare call before the first touch throws away what the start of the scene played.
    const auto played = rig.sounds();
    return std::count_if(played.begin(), played.end(),
                         [](const std::string& clip) { return clip.rfind("lane_switch_", 0) == 0; });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerRig rig(kEndlessScene);
    for (const char* tag : {"OBS", "PickUps"})
      for (engine::GameObject* o : rig.app.findAllWithTag(tag)) rig.app.destroy(o);
    // Starting in lane 2 leaves room for two switches to the left, so a replayed swipe would show
    // as lane 0 and not be hidden by the edge of the track.
    rig.tpc().Lane = 2;
    rig.settle();
    rig.sounds();

    const engine::Vec2 centre{540, 960}, left{-50, 0};
    rig.touch(engine::TouchPhase::Began, centre);
    rig.touch(engine::TouchPhase::Moved, centre + left);
    ASSERT_EQ(rig.tpc().Lane, 1);
    ASSERT_EQ(laneSwitches(rig), 1);
    c.switchOff(rig);
    // The finger goes on moving and lifts while the detector is off, and 30 frames follow. The
    // lane must stay at 1 with no further sound, even though the flag of the first swipe is still
    // set.
    rig.touch(engine::TouchPhase::Moved, centre + left + left);
    rig.touch(engine::TouchPhase::Ended, centre + left + left);
    rig.frames(30);
    EXPECT_EQ(rig.tpc().Lane, 1);
    EXPECT_EQ(laneSwitches(rig), 0);

    rig.swipe("left");
    EXPECT_EQ(laneSwitches(rig), 0) << "a swipe while the detector is off";
    // After a hit the detector stays off for the run, so only the pause case goes on to check that
    // a fresh swipe works again.
    if (!c.switchOn) continue;
    c.switchOn(rig);
    rig.frames(2);
    rig.swipe("left");
    EXPECT_EQ(rig.tpc().Lane, 0);
    EXPECT_EQ(laneSwitches(rig), 1);
  }
}

// The Vibrate setting is not switched on here, unlike in the test above; the hit must count all
// the same, without a vibration.
TEST_F(Endless, WithoutVibrateOnAHitIsSilent) {
  clearTrack();
  const float z = rig.runner().transform().position().z;
  rig.app.instantiate("OBS/Block", {0, 0, z + 3});
  rig.runFor(0.4);
  EXPECT_EQ(rig.tpc().hits, 1);
  EXPECT_TRUE(rig.app.device().vibrations().empty());
}

TEST_F(Endless, TheCameraSettlesBehindTheRunner) {
  clearTrack();
  // The camera follows gradually, so it gets three seconds to settle before its height and
  // sideways position are compared within 0.05.
  rig.runFor(3);
  const engine::Vec3 cam = rig.app.findWithTag("MainCamera")->transform().position();
  const engine::Vec3 runner = rig.runner().transform().position();
  EXPECT_NEAR(cam.y, 1.5f, 0.05f);
  EXPECT_NEAR(cam.x, runner.x, 0.05f);
  EXPECT_LT(cam.z, runner.z);
}

}  // namespace
}  // namespace duelrun::testing
