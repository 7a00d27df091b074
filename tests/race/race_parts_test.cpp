// The race's parts on one phone without a room: where the race runner parts from the endless
// one, the level manager's score and pace, the camera, the countdown and the count-up panel.
#include <gtest/gtest.h>

#include "content/content.h"
#include "content/tuning.h"
#include "platform/engine/app.h"
#include "race/countdown.h"
#include "race/network_swipe_input.h"
#include "race/networked_runner.h"
#include "race/race_camera.h"
#include "race/race_level_manager.h"
#include "race/result_count_up.h"
#include "tests/runner/runner_rig.h"

namespace duelrun::testing {
namespace {

// The runner test scene's floor with a race runner in the middle lane instead of the
// endless one.
struct RaceRunnerRig : RunnerRig {
  // The endless runner is destroyed and a frame run before the race runner is made, so that the
  // two do not share the scene. No start call comes here, so Executed is set by hand. The loop
  // then gives the runner up to 120 frames to land, since the tests expect to begin on the ground.
  RaceRunnerRig() {
    app.destroy(&runner());
    frame();
    engine::GameObject* made = app.instantiate("Net/Players/P1", {0, 0, content::kSpawnZ}, engine::Quat::identity());
    mpc = made->getComponent<MPC>();
    mpc->Executed = true;
    mpc->Lane = 1;
    frame();
    for (int i = 0; i < 120 && !mpc->PLayerOnGround; ++i) frame();
    sounds();
  }
  MPC* mpc = nullptr;
};

TEST(RaceRunner, MovesLikeTheEndlessRunnerWithoutItsSoundsAndRefillsOnEveryAction) {
  RaceRunnerRig rig;
  MPC& r = *rig.mpc;
  // With no room the runner counts as this phone's own, which the swipes below depend on.
  ASSERT_TRUE(r.IsMine());
  r.CurrentStamina = 5;
  rig.swipe("right");
  EXPECT_EQ(r.Lane, 2);
  EXPECT_TRUE(rig.anim().getBool("DR") || r.animator()->getBool("DR"));
  rig.runFor(0.6);
  // The side-step's end refills 0.5, the standing shape at its start 0.3.
  EXPECT_NEAR(r.CurrentStamina, 5.8f, 1e-4);
  rig.swipe("up");
  // From 5.8, the jump adds 0.3 and the recharge tick that falls within this second adds 0.1,
  // which makes 6.2.
  rig.runFor(1.0);
  EXPECT_TRUE(r.PLayerOnGround);
  EXPECT_NEAR(r.CurrentStamina, 6.1f + 0.1f, 1e-4) << "the jump's standing shape and one recharge tick";
  for (const std::string& s : rig.sounds()) EXPECT_TRUE(s == "running") << s << " played";
  EXPECT_EQ(r.PlayerState, "Normal") << "no sound, so nothing sets Delay";
}

TEST(RaceRunner, StaminaRechargesATenthASecondAndNotWhileBoosting) {
  RaceRunnerRig rig;
  MPC& r = *rig.mpc;
  r.CurrentStamina = 5;
  // A little over 3 s, so that three ticks of 0.1 fit in wherever the recharge stands in its
  // second: 5 becomes 5.3.
  rig.runFor(3.01);
  EXPECT_NEAR(r.CurrentStamina, 5.3f, 1e-4);
  r.CurrentStamina = 10;
  r.ActiveBoostFUNX();
  rig.runFor(0.05);
  EXPECT_EQ(r.BoostSpeed, 8) << "kept for the stream";
  rig.runFor(1.0);
  // Each consumption tick takes 1, so 10 becomes 7 after 1.05 s. A single recharge tick in between
  // would give 7.1 and fail the tolerance.
  EXPECT_NEAR(r.CurrentStamina, 7.0f, 1e-4) << "three consumption ticks, no recharge";
}

TEST(RaceLevel, ScoreAndPace) {
  RunnerRig rig;
  engine::GameObject& holder = rig.app.createObject("Level");
  holder.setTag("MGLM");
  auto& level = holder.addComponent<MultiplayerGameLevelManger>();
  engine::GameObject* made = rig.app.instantiate("Net/Players/P1", {0, 0, -0.4f}, engine::Quat::identity());
  level.MyPlayer = made;
  rig.frame();
  // Twice -0.4 is -0.8, which must read as 0.
  level.ScoreGenrator();
  EXPECT_EQ(level.ScoreVar, 0) << "never below zero";
  made->transform().setPosition({0, 0, 10.7f});
  level.ScoreGenrator();
  // Twice 10.7 is 21.4, and the fraction is dropped.
  EXPECT_EQ(level.ScoreVar, 21);

  MPC& runner = *made->getComponent<MPC>();
  // Twenty-five tiles are enough to bring the speed to its limit of 20. The 200 further calls
  // below show that it stays there.
  for (int tile = 0; tile < 25; ++tile) level.UpdateSpeed();
  EXPECT_FLOAT_EQ(runner.Speed, 20);
  EXPECT_GE(level.RunSpeed, 1.0f);
  for (int tile = 0; tile < 200; ++tile) level.UpdateSpeed();
  EXPECT_FLOAT_EQ(runner.Speed, 20);
  // The animation speeds may end up to one step past their limits, so each bound is the limit plus
  // its step: 1.6 and 0.01 for running, 1.4 and 0.008 for sliding.
  EXPECT_LT(level.RunSpeed, 1.6f + 0.01f);
  EXPECT_LT(level.SlideSpeed, 1.4f + 0.008f);
  EXPECT_GE(level.SlideSpeed, 1.4f);

  // The master's runner covers what the other one ran while the start call travelled.
  runner.Speed = 15;
  // At speed 15 a call that travelled 0.2 s is worth 3 units, so the runner must go from z -6 to
  // -3. The speed is set back from 20 above, which would have given 4.
  made->transform().setPosition({-2.66f, 0.2f, -6});
  level.MP = made;
  level.ServerGo(0.2f);
  EXPECT_NEAR(made->transform().position().z, -3, 1e-4);
  EXPECT_TRUE(runner.Executed && level.Started && level.Activate_Tiles_Algo);
}

TEST(RaceLevel, HealthRowsShowWhatIsLeftAndNeverReadPastTheRow) {
  RunnerRig rig;
  engine::GameObject& holder = rig.app.createObject("Level");
  auto& level = holder.addComponent<MultiplayerGameLevelManger>();
  for (size_t i = 0; i < 3; ++i) {
    level.Health[i] = &rig.app.createObject("H").addComponent<engine::Image>();
    level.OtherHealth[i] = &rig.app.createObject("O").addComponent<engine::Image>();
  }
  const engine::Colour black{0, 0, 0, 1}, white{1, 1, 1, 1};
  // The second argument picks the row: true for this phone's own hearts, false for the opponent's.
  // Hearts fill from the first image, so a health of 2 leaves only the third black.
  level.LifeUpdate(2, true);
  EXPECT_EQ(level.Health[0]->colour, white);
  EXPECT_EQ(level.Health[1]->colour, white);
  EXPECT_EQ(level.Health[2]->colour, black);
  for (int health : {0, -4}) {
    level.LifeUpdate(health, false);
    for (auto& image : level.OtherHealth) EXPECT_EQ(image->colour, black);
  }
  // The row has three images, so a larger number must light those three and stop there.
  level.LifeUpdate(1000, false);  // from the other phone
  for (auto& image : level.OtherHealth) EXPECT_EQ(image->colour, white);
}

TEST(RaceCamera, FollowsOnlyWhileTheRaceRuns) {
  RunnerRig rig;
  engine::GameObject& holder = rig.app.createObject("Level");
  // The camera script is given no reference to the level here; the tag is what the manager can be
  // found by.
  holder.setTag("MGLM");
  auto& level = holder.addComponent<MultiplayerGameLevelManger>();
  engine::GameObject& runner = rig.app.createObject("Runner");
  runner.transform().setPosition({2.66f, 0, -6});
  level.MyPlayer = &runner;
  engine::GameObject& camera = rig.app.createObject("Camera");
  auto& follow = camera.addComponent<MultiplayerCamController>();
  follow.CamSpeed = 60;  // a whole step: the camera jumps to its place
  rig.frame();
  // The first frame places the camera 4 units behind the runner, at the runner's own height, even
  // though the race has not started.
  EXPECT_EQ(camera.transform().position(), (engine::Vec3{2.66f, 0, -10}));
  runner.transform().setPosition({0, 0, 20});
  rig.frames(3);
  EXPECT_EQ(camera.transform().position(), (engine::Vec3{2.66f, 0, -10})) << "still before the start";
  level.Started = true;
  rig.frames(3);
  // Once the race runs, the camera keeps the same 4 units behind, 20 becoming 16, but now stands
  // 1.5 above the runner.
  EXPECT_EQ(camera.transform().position(), (engine::Vec3{0, 1.5f, 16}));
}

TEST(RaceCountDown, ShowsWholeSecondsTowardsZeroAndGoesOnBelow) {
  RunnerRig rig;
  auto& text = rig.app.createObject("T").addComponent<engine::Text>();
  auto& count = rig.app.createObject("C").addComponent<GameCountDown>();
  count.LoadTime = 3;
  count.Starter = true;
  count.Countdowntimer_txt = &text;
  rig.frame();
  // One frame takes the count just under 3, and the text drops the fraction, so "3" is already
  // gone.
  EXPECT_EQ(text.text, "2");
  rig.runFor(2.5);
  EXPECT_EQ(text.text, "0");
  rig.runFor(0.9);
  // About -0.4 is left by now. The fraction is cut towards zero, so "0" stays up for nearly two
  // seconds, from just under 1 down to just above -1. The next 0.7 s bring the count to about -1.1
  // and the text to "-1".
  EXPECT_EQ(text.text, "0") << "the first second below zero";
  rig.runFor(0.7);
  EXPECT_EQ(text.text, "-1");
}

TEST(RaceCountUp, RewardCoinsCountIntoTheTotalOneAStepAndTheCountStops) {
  RunnerRig rig;
  auto& panel = rig.app.createObject("Panel").addComponent<Multi_Player_Result_Calc>();
  engine::Text* texts[4];
  for (auto*& t : texts) t = &rig.app.createObject("T").addComponent<engine::Text>();
  panel.ResultTxt = texts[0];
  panel.MatchRewardtxt = texts[1];
  panel.Scoretxt = texts[2];
  panel.Total_Coins = texts[3];
  rig.frame();
  EXPECT_EQ(texts[3]->text, "0");
  // Two coins are to be moved into a total that starts at 0. The title is set within the call,
  // while the coins need frames.
  panel.Rewarding(0, 2, true);
  EXPECT_EQ(texts[0]->text, "You Win");
  std::vector<std::string> totals;
  for (int i = 0; i < 120; ++i) {
    rig.frame();
    // Only changes of the text are kept, so the list shows each value once and in order. A jump
    // straight to 2 would leave out "1.0", and a count that ran on within the 120 frames would add
    // "3.0".
    if (totals.empty() || totals.back() != texts[3]->text) totals.push_back(texts[3]->text);
  }
  EXPECT_EQ(totals, (std::vector<std::string>{"0", "1.0", "2.0"}));
  EXPECT_EQ(texts[1]->text, "0");
  EXPECT_EQ(texts[2]->text, "0");
  panel.Rewarding(5, 3, false);
  EXPECT_EQ(texts[0]->text, "You lose");
  // No frame has run since the second call, so the reward text still holds what the first count
  // left.
  EXPECT_EQ(texts[1]->text, "0");
}

TEST(RaceSwipes, TheNetworkDetectorWorksOnItsOwnPhoneWithATwentyPixelSwipe) {
  RunnerRig rig;
  // The tags are declared first because the rig's app is about to hand them to objects.
  rig.app.declareTag("MP");
  rig.app.declareTag("OP");
  engine::GameObject& mine = rig.app.createObject("Mine");
  mine.setTag("MP");  // without a room this phone counts as the master
  auto& works = mine.addComponent<IMNetwork>();
  engine::GameObject& theirs = rig.app.createObject("Theirs");
  theirs.setTag("OP");
  auto& off = theirs.addComponent<IMNetwork>();
  // The detectors settle whether they stay enabled during this frame. Only the one whose tag
  // belongs to this phone may go on reading touches.
  rig.frame();
  EXPECT_TRUE(works.enabled());
  EXPECT_FALSE(off.enabled());
  const engine::Vec2 c{540, 960};
  rig.touch(engine::TouchPhase::Began, c);
  rig.touch(engine::TouchPhase::Moved, c + engine::Vec2{0, 21});
  EXPECT_TRUE(works.swipeUp) << "21 px is a swipe here (the endless detector wants 26)";
  rig.touch(engine::TouchPhase::Ended, c);
  rig.touch(engine::TouchPhase::Began, c);
  // Exactly 20 px is not yet a swipe; the distance has to be greater.
  rig.touch(engine::TouchPhase::Moved, c + engine::Vec2{-20, 0});
  EXPECT_FALSE(works.swipeLeft);
  rig.touch(engine::TouchPhase::Ended, c);
  // A second release with no touch begun before it must leave the four flags clear as well.
  rig.touch(engine::TouchPhase::Ended, c);
  EXPECT_FALSE(works.swipeLeft || works.swipeRight || works.swipeUp || works.swipeDown) << "taps count for nothing";
}

}  // namespace
}  // namespace duelrun::testing
