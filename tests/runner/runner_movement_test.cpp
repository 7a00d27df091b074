// The runner on the lanes: lane changes, side-steps and rolls, air side-jumps, jumps,
// slides and how each interrupts the other; forward motion, glide, ground sensing.
#include <gtest/gtest.h>

#include <cmath>

#include "runner_rig.h"
#include "platform/engine/physics.h"

namespace duelrun::testing {
namespace {

using engine::TouchPhase;

// Both sizes are compared exactly, so this holds only while radius and height carry the kLow
// values themselves; a capsule with just one of them changed counts as standing.
bool low(RunnerRig& rig) { return rig.capsule().radius == TPC::kLow.radius && rig.capsule().height == TPC::kLow.height; }

class RunnerMovement : public ::testing::Test {
 protected:
  // settle() lets the runner land and finish its action, and gives up quietly after 200 frames.
  // Draining the sounds afterwards discards what the start queued, so a test's first sounds() call
  // returns what its own swipes started.
  void SetUp() override {
    rig.settle();
    rig.sounds();
  }
  RunnerRig rig;
};

TEST_F(RunnerMovement, StartsOnTheGroundRunningForward) {
  EXPECT_TRUE(rig.tpc().PLayerOnGround);
  EXPECT_EQ(rig.tpc().PlayerState, "Normal");
  const float z0 = rig.runner().transform().position().z;
  rig.runFor(1.0);
  // Speed 15 plus the idle boost term of 1.
  EXPECT_NEAR(rig.runner().transform().position().z - z0, 16.0f, 0.4f);
  EXPECT_NEAR(rig.runner().transform().position().y, 0.02f, 0.05f);
}

TEST_F(RunnerMovement, LaneChanges) {
  struct Case {
    int fromLane;
    std::vector<std::string> swipes;  // swipes 6 frames apart
    int lane;
    const char* pose;  // bools expected set right after
    bool lowShape;
  } cases[] = {
      {1, {"right"}, 2, "DR", false},
      {1, {"left"}, 0, "DL", false},
      {2, {"right"}, 2, "", false},            // outer lane: nothing happens
      {0, {"left"}, 0, "", false},
      {0, {"right", "right"}, 2, "RR", true},  // second swipe during the side-step rolls
      {2, {"left", "left"}, 0, "RL", true},
      {0, {"right", "left"}, 0, "DL", false},  // the other direction side-steps again
  };
  for (const Case& c : cases) {
    RunnerRig r;
    r.settle();
    // Writing Lane directly picks the start without an action of its own. From 0, two right swipes
    // give 1 and then 2; right and then left gives 1 and back to 0.
    r.tpc().Lane = c.fromLane;
    for (auto& s : c.swipes) r.swipe(s);
    EXPECT_EQ(r.tpc().Lane, c.lane) << c.fromLane << " " << c.swipes.size();
    if (*c.pose) {
      EXPECT_TRUE(r.anim().getBool(c.pose)) << c.pose;
    }
    EXPECT_EQ(low(r), c.lowShape);
    // A roll keeps the side-step's bool set beside its own, so whatever cuts a roll short has two
    // bools to clear.
    if (std::string(c.pose) == "RR") {
      EXPECT_TRUE(r.anim().getBool("DR"));
    }
  }
}

TEST_F(RunnerMovement, ARefusedLaneChangeStillSoundsAndKeepsTheAction) {
  rig.tpc().Lane = 2;
  rig.swipe("down");  // a slide is running
  // Drops the slide's sound, so the single clip counted below belongs to the refused swipe.
  rig.sounds();
  rig.swipe("right");
  EXPECT_EQ(rig.tpc().Lane, 2);
  EXPECT_TRUE(rig.anim().getBool("S1"));
  auto played = rig.sounds();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].rfind("lane_switch_", 0), 0u);
  EXPECT_EQ(rig.tpc().PlayerState, "Delay");
}

TEST_F(RunnerMovement, ActionsLastTheirBaseTimes) {
  struct Case {
    const char* swipe;
    const char* flag;
    double seconds;
  } cases[] = {{"right", "DR", 0.5}, {"down", "S1", 0.7}};
  for (const Case& c : cases) {
    RunnerRig r;
    r.settle();
    const double started = r.now();
    r.touch(TouchPhase::Began, {540, 960});
    r.touch(TouchPhase::Moved, c.swipe == std::string("down") ? engine::Vec2{540, 900} : engine::Vec2{600, 960});
    r.touch(TouchPhase::Ended, {540, 960});
    // Stays -1 if the flag never clears: the loop then ends at 2 s and the comparison fails.
    double cleared = -1;
    while (r.now() - started < 2 && cleared < 0) {
      r.frame();
      if (!r.anim().getBool(c.flag)) cleared = r.now();
    }
    // The action started in the frame at started + 1/60.
    EXPECT_NEAR(cleared - started, c.seconds + 2.0 / 60, 1.5 / 60) << c.flag;
  }
}

TEST_F(RunnerMovement, RollsDifferByDirection) {
  for (auto [dir, flag, base] : {std::tuple{"right", "RR", 0.75}, std::tuple{"left", "RL", 0.6}}) {
    RunnerRig r;
    r.settle();
    // A roll needs two lane changes the same way, so the runner starts in the outer lane opposite
    // to the swipes.
    r.tpc().Lane = std::string(dir) == "right" ? 0 : 2;
    r.swipe(dir);
    r.swipe(dir);
    // A swipe takes four frames and is recognised in its second. With the press in frame n, now()
    // reads n + 4 afterwards, and three frames back is n + 1.
    const double rolled = r.now() - 3.0 / 60;  // the second swipe's move frame
    while (r.anim().getBool(flag)) r.frame();
    EXPECT_NEAR(r.now() - rolled, base + 1.0 / 60, 1.5 / 60) << flag;
    EXPECT_FALSE(low(r));
  }
}

TEST_F(RunnerMovement, JumpRisesAndLandsInUnderASecond) {
  rig.swipe("up");
  EXPECT_GT(rig.runner().getComponent<engine::RigidBody>()->velocity.y, 0);
  float peak = 0;
  double landed = -1;
  const double start = rig.now();
  for (int i = 0; i < 120 && landed < 0; ++i) {
    rig.frame();
    peak = std::max(peak, rig.runner().transform().position().y);
    // The clock starts after the swipe's last frame, 0.05 s after take-off. The first 0.1 s is
    // skipped so that a ground reading left from take-off is not taken for the landing. With no
    // landing in 120 frames, landed stays -1 and fails the lower limit.
    if (rig.now() - start > 0.1 && rig.tpc().PLayerOnGround) landed = rig.now() - start;
  }
  EXPECT_GT(peak, 2.5f);  // clears a low obstacle
  EXPECT_GT(landed, 0.4);
  EXPECT_LT(landed, 0.9);
}

TEST_F(RunnerMovement, SwipesInTheAir) {
  rig.swipe("up");
  rig.frames(3);
  ASSERT_FALSE(rig.tpc().PLayerOnGround);
  const float vy = rig.runner().getComponent<engine::RigidBody>()->velocity.y;
  rig.sounds();
  rig.swipe("up");  // no second jump, but the sound plays
  // The upward speed keeps falling over the swipe's four frames; a second jump would show as a
  // higher speed.
  EXPECT_LT(rig.runner().getComponent<engine::RigidBody>()->velocity.y, vy);
  EXPECT_EQ(rig.sounds(), std::vector<std::string>{"jump"});

  rig.swipe("left");  // side-jump: the lane changes at once
  EXPECT_EQ(rig.tpc().Lane, 0);
  EXPECT_TRUE(rig.anim().getBool("JumpLeft"));
  EXPECT_FALSE(rig.anim().getBool("DL"));
  rig.runFor(0.25);
  EXPECT_FALSE(rig.anim().getBool("JumpLeft"));
  rig.runFor(0.6);
  EXPECT_NEAR(rig.runner().transform().position().x, TPC::kLaneX[0], 0.05f);
}

TEST_F(RunnerMovement, SlidesAndTheirInterruptions) {
  rig.swipe("down");
  EXPECT_TRUE(rig.anim().getBool("S1"));
  EXPECT_TRUE(low(rig));
  EXPECT_EQ(rig.tpc().PlayerState, "Delay");
  rig.sounds();
  // Unlike a refused lane change, a repeated slide makes no sound either.
  rig.swipe("down");  // ignored completely
  EXPECT_TRUE(rig.sounds().empty());

  // A slide lasts 0.7 s, or 42 frames, and only a few have passed, so the bool and the capsule can
  // only have been reset by the jump.
  rig.swipe("up");  // cuts the slide short and jumps
  EXPECT_FALSE(rig.anim().getBool("S1"));
  EXPECT_FALSE(low(rig));
  EXPECT_GT(rig.runner().getComponent<engine::RigidBody>()->velocity.y, 0);
}

TEST_F(RunnerMovement, ASlideEndsARollEarly) {
  rig.tpc().Lane = 0;
  rig.swipe("right");
  rig.swipe("right");
  ASSERT_TRUE(rig.anim().getBool("RR"));
  // Roll and slide share the low capsule. The slide must clear both of the roll's bools at once,
  // and its own end, 0.7 s later, must bring the standing shape back.
  rig.swipe("down");
  EXPECT_FALSE(rig.anim().getBool("RR"));
  EXPECT_FALSE(rig.anim().getBool("DR"));
  EXPECT_TRUE(rig.anim().getBool("S1"));
  rig.runFor(0.8);  // the roll's own end never runs; the slide's does
  EXPECT_FALSE(rig.anim().getBool("S1"));
  EXPECT_FALSE(low(rig));
}

TEST_F(RunnerMovement, AJumpEndsARoll) {
  rig.tpc().Lane = 2;
  rig.swipe("left");
  rig.swipe("left");
  ASSERT_TRUE(low(rig));
  rig.swipe("up");
  EXPECT_FALSE(low(rig));
  EXPECT_FALSE(rig.anim().getBool("RL"));
}

TEST_F(RunnerMovement, GlideTowardsTheLaneCentre) {
  rig.swipe("right");
  const float x1 = rig.runner().transform().position().x;
  rig.frames(6);
  const float x2 = rig.runner().transform().position().x;
  EXPECT_GT(x1, 0);
  EXPECT_GT(x2, x1);
  // Still short of the centre: the runner glides across and does not snap to the lane.
  EXPECT_LT(x2, TPC::kLaneX[2]);
  rig.runFor(1.0);
  EXPECT_NEAR(rig.runner().transform().position().x, TPC::kLaneX[2], 0.01f);
}

TEST_F(RunnerMovement, RunningNoiseOnlyAtStartThenDelayForGood) {
  // A rig of its own, because SetUp has already drained the start sound from the fixture's.
  RunnerRig r;
  EXPECT_EQ(r.sounds(), std::vector<std::string>{"running"});
  r.settle();
  r.swipe("right");
  r.runFor(2);
  EXPECT_EQ(r.tpc().PlayerState, "Delay");
}

TEST_F(RunnerMovement, SoundPitchesStayInTheirRanges) {
  // Right and left alternate, so the lane swings between 1 and 2 and no lane change is refused.
  // The sounds pile up over all rounds and are drained once at the end.
  for (int i = 0; i < 20; ++i) {
    rig.swipe(i % 2 ? "left" : "right");
    rig.swipe("up");
    rig.runFor(0.8);
  }
  for (auto& s : rig.app.audio().drainStarted()) {
    EXPECT_GE(s.pitch, 0.9f) << s.clip;
    EXPECT_LE(s.pitch, 1.8f) << s.clip;
    EXPECT_EQ(s.volume, 1.0f);
  }
}

TEST_F(RunnerMovement, SpeedRampAndRecovery) {
  // From 15, twenty steps of 0.25 reach 20 and the other ten change nothing.
  for (int i = 0; i < 30; ++i) rig.tpc().UpdateSpeed(0.25f);
  EXPECT_FLOAT_EQ(rig.tpc().Speed, 20.0f);
  rig.tpc().MaxSpeed = 20.1f;
  rig.tpc().UpdateSpeed(0.25f);  // no clamp after the step
  EXPECT_FLOAT_EQ(rig.tpc().Speed, 20.25f);

  rig.tpc().SpeedController = 0.5f;
  // Recovery from 0.5 is unfinished after 4.5 s and done after 5.5 s. The exact comparison demands
  // that it stops at 1, not near it.
  rig.runFor(4.5);
  EXPECT_LT(rig.tpc().SpeedController, 1.0f);
  rig.runFor(1.0);
  EXPECT_EQ(rig.tpc().SpeedController, 1.0f);
}

TEST_F(RunnerMovement, LeavingAnyColliderClearsOnGroundUntilTheNextStep) {
  // A sensor-height trigger across the track, not tagged "Ground".
  auto& gate = rig.app.createObject("gate");
  // The gate stands 3 units ahead and the runner covers about 8 in the 0.5 s below, so it enters
  // and leaves the gate with time to spare.
  gate.transform().localPosition = {0, 0.1f, rig.runner().transform().position().z + 3};
  auto& box = gate.addComponent<engine::BoxCollider>();
  box.isTrigger = true;
  box.size = {9, 0.2f, 0.3f};
  std::vector<bool> grounded;
  // The observer refers to the local vector, so no frame may run once this body has returned.
  rig.app.setStepObserver([&] { grounded.push_back(rig.tpc().PLayerOnGround); });
  rig.runFor(0.5);
  const auto offs = std::count(grounded.begin(), grounded.end(), false);
  EXPECT_EQ(offs, 1);
  EXPECT_TRUE(grounded.back());
}

}  // namespace
}  // namespace duelrun::testing
