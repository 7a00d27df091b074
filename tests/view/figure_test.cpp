// The figures and their animation graph, without a window: for each set of animation
// parameters the posed figure's height and joint angles are what the pose promises,
// held against the runner's own colliders and the hit animation's length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "content/tuning.h"
#include "runner/runner_core.h"
#include "view/figure/figure.h"
#include "view/figure/pose_graph.h"

namespace {

using duelrun::RunnerCore;
using namespace duelrun::figure;

constexpr double kFrame = 1.0 / 60;

// The larger of half the height and the radius counts, so a capsule shorter than its own diameter
// still reaches one radius above its centre. A height of 0.6 with a radius of 0.5 adds 0.5, not
// 0.3.
float top(const RunnerCore::CapsuleShape& c) { return c.centerY + std::max(c.height / 2, c.radius); }

// One runner's figure driven frame by frame at 60 frames a second.
struct Driver {
  explicit Driver(int character) : figure(duelrun::figure::character(character)), graph(figure) {}
  // Steps until the asked time is reached, so a span that is no whole number of steps is rounded
  // up: 0.16 s at 1/60 is 9.6 steps and gives 10 updates. The 1e-9 of slack keeps rounding error
  // in the summed time from adding one more step.
  void runFor(double seconds, double step = kFrame) {
    const double until = time + seconds;
    while (time < until - 1e-9) {
      time += step;
      // A streamed runner's motion has to come from its position, so it is carried forward at 15
      // units a second. Scaling by the step keeps that speed the same at any frame rate.
      if (signals.streamed) signals.position.z += 15.0f * static_cast<float>(step);
      graph.update(signals, time);
    }
  }
  float height() const { return Figure::bounds(figure.pieces(graph.pose())).height(); }
  Bounds bounds() const { return Figure::bounds(figure.pieces(graph.pose())); }
  const Pose& pose() const { return graph.pose(); }
  // Mean sideways place of the pieces in the top third: where the head and shoulders are.
  float upperX() const {
    const std::vector<Piece> pieces = figure.pieces(graph.pose());
    // The limit follows the posed height, not the standing one: a pose 1.8 high counts pieces
    // whose centre is above 1.188.
    const float h = Figure::bounds(pieces).height();
    float sum = 0;
    int n = 0;
    for (const Piece& p : pieces)
      if (p.centre.y > 0.66f * h) {
        sum += p.centre.x;
        ++n;
      }
    // With no piece above the limit the result is 0, which avoids dividing by zero and reads as no
    // lean.
    return n ? sum / static_cast<float>(n) : 0;
  }

  // The figure has to stay declared before the graph. Members are built in declaration order, and
  // the constructor hands the finished figure to the graph.
  Figure figure;
  PoseGraph graph;
  Signals signals;
  double time = 0;
};

// Half a second is 30 updates, well past the tenth of a second a change of pose takes, so tests
// start from a settled run and not from a blend out of idle.
Driver running(int character) {
  Driver d(character);
  d.signals.executed = true;
  d.runFor(0.5);
  return d;
}

TEST(Figures, FiveCharactersEachWithTheirOwnLookWithinTheStandingCollider) {
  std::set<std::string> names;
  for (int c = 1; c <= 5; ++c) {
    const Figure f(character(c));
    names.insert(f.build().name);
    EXPECT_LE(f.standingHeight(), top(RunnerCore::kStanding)) << f.build().name;
    EXPECT_GT(f.standingHeight(), 0.85f * top(RunnerCore::kStanding)) << f.build().name;
    // Starting at c + 1 compares each pair once, 10 pairs for five characters, and never a
    // character with itself.
    for (int o = c + 1; o <= 5; ++o) {
      const Figure g(character(o));
      const Bounds a = Figure::bounds(f.pieces(Pose{})), b = Figure::bounds(g.pieces(Pose{}));
      // The differences in height, width and depth are added up, so two characters may match in
      // one of them if the others differ enough. Differences of 0.05, 0.04 and 0.03 make 0.12 and
      // pass.
      const float outline = std::abs(a.height() - b.height()) + std::abs((a.max.x - a.min.x) - (b.max.x - b.min.x)) +
                            std::abs((a.max.z - a.min.z) - (b.max.z - b.min.z));
      EXPECT_GT(outline, 0.1f) << f.build().name << " and " << g.build().name << " stand alike";
      const Rgb x = f.build().top, y = g.build().top;
      EXPECT_GT(std::abs(x.r - y.r) + std::abs(x.g - y.g) + std::abs(x.b - y.b), 0.3f) << f.build().name << " " << g.build().name;
      EXPECT_NE(static_cast<int>(f.build().accessory), static_cast<int>(g.build().accessory));
    }
  }
  // A set drops duplicates, so this equality also proves that no two characters share a name.
  EXPECT_EQ(names, (std::set<std::string>{"Ash", "Lily", "Kai", "Jen", "Xinja"}));
  // 0 and 9 lie on either side of the valid range 1 to 5, and both must fall back to the first
  // character.
  EXPECT_STREQ(character(0).name, "Ash") << "an unknown number draws the first";
  EXPECT_STREQ(character(9).name, "Ash");
}

// A set of animation parameters held for a while, and what the figure must show then.
struct PoseCase {
  const char* name;
  std::function<void(Driver&)> act;  // from a running runner
  PoseGraph::State state;
  // The second argument is the character's own standing height, so limits can be given as a share
  // of it and hold for short and tall characters alike.
  std::function<void(const Driver&, float standing)> check;
};

const PoseCase kPoseCases[] = {
    {"idle before Executed",
     [](Driver& d) {
       // The driver arrives already running, so this also shows that the run stops when Executed
       // is cleared.
       d.signals.executed = false;
       d.runFor(0.6);
     },
     PoseGraph::State::Idle,
     [](const Driver& d, float standing) {
       EXPECT_NEAR(d.height(), standing, 0.12f);
       EXPECT_LT(std::abs(d.pose().hip[0] - d.pose().hip[1]), 0.1f) << "feet together";
       EXPECT_LT(std::abs(d.pose().shoulder[0]) + std::abs(d.pose().shoulder[1]), 0.1f) << "arms hanging";
     }},
    {"run",
     [](Driver& d) { d.runFor(0.3); },
     PoseGraph::State::Run,
     [](const Driver& d, float standing) {
       EXPECT_LT(d.height(), 1.02f * standing);
       EXPECT_GT(d.height(), 0.88f * standing);
       EXPECT_GT(d.pose().torsoPitch, 0.1f) << "leaning into the run";
       // The product is negative when arm and leg have opposite signs, whichever leg is in front
       // at this moment. The check therefore doesn't need to know where in the cycle 0.3 s ends.
       EXPECT_LT(d.pose().shoulder[0] * (d.pose().hip[0] - d.pose().hip[1]), 0.0f) << "the left arm swings against the left leg";
     }},
    {"side-step right (DR)",
     [](Driver& d) {
       d.signals.stepRight = true;
       d.runFor(0.2);
     },
     PoseGraph::State::Step,
     [](const Driver& d, float) {
       // Positive lean is to the right and negative to the left. upperX() confirms it on the
       // placed pieces, so a sign lost between the pose and the pieces would show.
       EXPECT_GT(d.pose().bodyLean, 0.3f);
       EXPECT_GT(d.upperX(), 0.3f) << "head and shoulders out to the right";
     }},
    {"side-step left (DL)",
     [](Driver& d) {
       d.signals.stepLeft = true;
       d.runFor(0.2);
     },
     PoseGraph::State::Step,
     [](const Driver& d, float) {
       EXPECT_LT(d.pose().bodyLean, -0.3f);
       EXPECT_LT(d.upperX(), -0.3f) << "head and shoulders out to the left";
     }},
    {"roll right (RR with DR)",
     [](Driver& d) {
       // Both the step and the roll signal are set, and the expected state is Roll: the roll wins
       // over the side-step.
       d.signals.stepRight = d.signals.rollRight = true;
       d.runFor(0.3);
     },
     PoseGraph::State::Roll,
     [](const Driver& d, float) {
       EXPECT_LT(d.height(), top(RunnerCore::kLow) + 0.4f) << "tucked about as low as the low collider";
       EXPECT_GT(d.pose().knee[0], 2.0f);
       // Spin is in radians and a whole turn is 6.283, so 1.5 is nearly a quarter turn after 0.3
       // s. Its sign gives the side.
       EXPECT_GT(d.pose().spin, 1.5f) << "turning to the right";
       EXPECT_EQ(d.graph.direction(), 1);
     }},
    {"roll left (RL with DL)",
     [](Driver& d) {
       d.signals.stepLeft = d.signals.rollLeft = true;
       d.runFor(0.3);
     },
     PoseGraph::State::Roll,
     [](const Driver& d, float) {
       EXPECT_LT(d.height(), top(RunnerCore::kLow) + 0.4f);
       EXPECT_LT(d.pose().spin, -1.5f) << "turning to the left";
     }},
    {"slide (S1)",
     [](Driver& d) {
       d.signals.slide = true;
       d.runFor(0.4);
     },
     PoseGraph::State::Slide,
     [](const Driver& d, float) { EXPECT_NEAR(d.height(), top(RunnerCore::kLow), 0.05f); }},
    {"take-off as the ground goes",
     [](Driver& d) {
       d.signals.onGround = false;
       // 0.16 s falls between two other cases: longer than the two-frame blip that must be
       // ignored, and shorter than the 0.4 s after which the state is Air.
       d.runFor(0.16);
     },
     PoseGraph::State::TakeOff,
     [](const Driver& d, float) { EXPECT_GT(d.pose().hip[0] - d.pose().hip[1], 1.0f) << "one knee driving up"; }},
    {"in the air",
     [](Driver& d) {
       d.signals.onGround = false;
       d.runFor(0.4);
     },
     PoseGraph::State::Air,
     [](const Driver& d, float) {
       EXPECT_GT(std::min(d.pose().knee[0], d.pose().knee[1]), 1.5f) << "legs tucked";
       EXPECT_GT(std::min(d.pose().shoulder[0], d.pose().shoulder[1]), 1.1f) << "arms up";
       EXPECT_FLOAT_EQ(d.pose().grounded, 0) << "the hips stay where the body is";
     }},
    {"side-jump left in the air (JumpLeft)",
     [](Driver& d) {
       d.signals.onGround = false;
       // The runner is airborne before the side-jump signal comes, so the state is entered from a
       // jump under way and not from the ground.
       d.runFor(0.3);
       d.signals.jumpLeft = true;
       d.runFor(0.15);
     },
     PoseGraph::State::SideJump,
     [](const Driver& d, float) {
       EXPECT_LT(d.pose().bodyLean, -0.3f);
       EXPECT_GT(std::min(d.pose().knee[0], d.pose().knee[1]), 1.5f);
     }},
    {"side-jump right in the air (JumpRight)",
     [](Driver& d) {
       d.signals.onGround = false;
       d.runFor(0.3);
       d.signals.jumpRight = true;
       d.runFor(0.15);
     },
     PoseGraph::State::SideJump,
     [](const Driver& d, float) { EXPECT_GT(d.pose().bodyLean, 0.3f); }},
    {"landing",
     [](Driver& d) {
       d.signals.onGround = false;
       d.runFor(0.5);
       d.signals.onGround = true;
       // The landing pose is brief, so it is checked 0.15 s after the ground returns, while the
       // knees are still bent.
       d.runFor(0.15);
     },
     PoseGraph::State::Land,
     [](const Driver& d, float standing) {
       EXPECT_GT(std::min(d.pose().knee[0], d.pose().knee[1]), 1.4f) << "both knees take the landing";
       EXPECT_LT(d.height(), 0.85f * standing);
     }},
    {"a blip of the ground sensor is no jump",
     [](Driver& d) {
       d.signals.onGround = false;
       // Two frames are about 0.033 s without ground. The run has to be in place 0.2 s after
       // contact returns.
       d.runFor(2 * kFrame);
       d.signals.onGround = true;
       d.runFor(0.2);
     },
     PoseGraph::State::Run, [](const Driver&, float) {}},
    {"race after-hit stagger (AfterHit)",
     [](Driver& d) {
       d.signals.afterHit = true;
       d.runFor(0.2);
     },
     PoseGraph::State::Stagger,
     [](const Driver& d, float standing) {
       // Body and torso pitch are added, so the backward throw may be shared between them in any
       // proportion.
       EXPECT_LT(d.pose().bodyPitch + d.pose().torsoPitch, -0.3f) << "thrown backwards";
       EXPECT_GT(d.height(), 0.8f * standing) << "still on its feet";
     }},
    {"hit, early: the stagger",
     [](Driver& d) {
       d.signals.hitPlaying = true;
       d.runFor(0.2);
     },
     PoseGraph::State::Hit,
     [](const Driver& d, float standing) { EXPECT_GT(d.height(), 0.8f * standing); }},
    {"hit, late: on the ground",
     [](Driver& d) {
       d.signals.hitPlaying = true;
       // Stagger and fall share the state Hit, so only the height and pitch tell this case from
       // the one before it. At 0.2 s the figure is above 0.8 of its standing height, at 0.9 s
       // below 0.35.
       d.runFor(0.9);
     },
     PoseGraph::State::Hit,
     [](const Driver& d, float) {
       EXPECT_LT(d.height(), 0.35f * d.figure.standingHeight());
       // -1.57 radians is a quarter turn backwards, which lays the upright body flat.
       EXPECT_NEAR(d.pose().bodyPitch, -1.57f, 0.05f) << "on its back";
     }},
};

class PoseTable : public ::testing::TestWithParam<int> {};

TEST_P(PoseTable, EachParameterSetShowsItsPose) {
  const int characterNumber = GetParam();
  for (const PoseCase& c : kPoseCases) {
    SCOPED_TRACE(std::string(c.name) + ", " + character(characterNumber).name);
    // Each case gets a fresh runner, so signals and timers left by one case can't reach the next.
    Driver d = running(characterNumber);
    c.act(d);
    EXPECT_EQ(d.graph.state(), c.state);
    c.check(d, d.figure.standingHeight());
  }
}

// Range leaves out its end value, so this runs characters 1 to 5.
INSTANTIATE_TEST_SUITE_P(EveryCharacter, PoseTable, ::testing::Range(1, 6));

TEST(Slide, TopIsTheLowColliderTopThroughoutAndAtEverySlideSpeed) {
  // Ties the constant to the collider first. The checks below compare with kSlideHeight alone and
  // would mean little if the two drifted apart.
  EXPECT_FLOAT_EQ(kSlideHeight, top(RunnerCore::kLow));
  for (int c = 1; c <= 5; ++c)
    for (float slideSpeed : {1.0f, 1.2f, 1.4f}) {
      Driver d = running(c);
      d.signals.slideSpeed = slideSpeed;
      d.signals.slide = true;
      // The height is still changing during the blend, so the checks start one frame after it. The
      // 36 frames that follow cover 0.6 s of sliding.
      d.runFor(kBlendSeconds + kFrame);
      for (int i = 0; i < 36; ++i) {
        d.runFor(kFrame);
        ASSERT_NEAR(d.height(), kSlideHeight, 0.05f) << character(c).name << " at " << d.time << " s, SlideSpeed " << slideSpeed;
      }
    }
}

// Upward crossings of the left leg passing the right: one per run cycle.
int strides(Driver& d, double seconds, double step = kFrame) {
  int crossings = 0;
  float before = d.pose().hip[0] - d.pose().hip[1];
  const double until = d.time + seconds;
  while (d.time < until - 1e-9) {
    // One update at a time, so the legs are compared after each step and a crossing isn't skipped.
    d.runFor(step, step);
    const float now = d.pose().hip[0] - d.pose().hip[1];
    // Only the change from negative to positive counts; the legs also cross back once per cycle,
    // which would double the result. With < on one side and >= on the other, a value of exactly 0
    // counts once: -0.1, 0, 0.2 gives one crossing.
    if (before < 0 && now >= 0) ++crossings;
    before = now;
  }
  return crossings;
}

TEST(RunCycle, RateFollowsRunSpeed) {
  for (float runSpeed : {0.8f, 1.2f, 1.6f, 2.4f}) {
    Driver d = running(1);
    d.signals.runSpeed = runSpeed;
    d.runFor(0.3);
    const double seconds = 6;
    // The six seconds start at an arbitrary point in the cycle, so the whole number counted can
    // differ from the exact product by up to one. The extra 0.01 is for rounding.
    EXPECT_NEAR(strides(d, seconds), kCyclesPerRunSpeed * runSpeed * seconds, 1.01) << "RunSpeed " << runSpeed;
  }
}

TEST(RunCycle, SameMomentSamePoseAtAnyFrameRate) {
  Driver fast = running(3), slow = running(3);
  fast.signals.runSpeed = slow.signals.runSpeed = 1.3f;
  // The same two seconds take 240 updates here and 60 for the slow driver. Phase and pose must
  // follow elapsed time and not the number of updates.
  fast.runFor(2.0, 1.0 / 120);
  slow.runFor(2.0, 1.0 / 30);
  EXPECT_NEAR(fast.graph.runPhase(), slow.graph.runPhase(), 1e-3f);
  EXPECT_NEAR(fast.pose().hip[0], slow.pose().hip[0], 1e-3f);
}

TEST(Blend, ChangesOfPoseTakeATenthOfASecond) {
  for (int c = 1; c <= 5; ++c) {
    SCOPED_TRACE(character(c).name);
    Driver d = running(c);
    const float run = d.height();
    d.signals.slide = true;
    d.runFor(kFrame);
    EXPECT_NEAR(d.height(), run, 0.35f) << "no jump on the first frame";
    // Together with the first frame this makes 0.05 s since the slide began, half of the tenth of
    // a second. The height must then be clear of both ends, which rules out a jump as well as a
    // late start.
    d.runFor(0.05 - kFrame);
    EXPECT_LT(d.height(), run - 0.2f) << "half way";
    EXPECT_GT(d.height(), kSlideHeight + 0.4f) << "half way";
    // The three runs add up to the blend time plus one frame, so rounding can't leave the check
    // just short of the end.
    d.runFor(kBlendSeconds - 0.05 + kFrame);
    EXPECT_NEAR(d.height(), kSlideHeight, 0.05f) << "there after the blend";

    d.signals.slide = false;  // and back up
    d.runFor(kBlendSeconds + kFrame);
    EXPECT_GT(d.height(), 0.88f * d.figure.standingHeight());
  }
}

TEST(Roll, EndsWithoutTurningBack) {
  for (bool right : {true, false}) {
    Driver d = running(2);
    (right ? d.signals.rollRight : d.signals.rollLeft) = true;
    // The roll signal is held for the whole time, so the figure has finished its turn and is still
    // in the roll when it is checked. The right roll is given 0.15 s more than the left.
    d.runFor(right ? 0.75 : 0.6);
    EXPECT_NEAR(std::abs(d.pose().spin), 6.283f, 0.05f) << "a whole turn";
    d.signals.rollRight = d.signals.rollLeft = false;
    // A spin of 6.283 looks the same as 0, but blending from one number to the other would show
    // the figure turning all the way back. The spin must be near 0 from the first frame after the
    // roll, and it is watched for 12 frames, or 0.2 s.
    for (int i = 0; i < 12; ++i) {
      d.runFor(kFrame);
      EXPECT_LT(std::abs(d.pose().spin), 0.2f) << "the blend out unwinds the turn at " << d.time;
    }
  }
}

TEST(Hit, FallEndsBeforeTheHitAnimationEndsTheRun) {
  // The second, shorter length shows that the fall scales with hitLength: a quarter of 0.6 s is
  // 0.15 s, and the figure must still be staggering then.
  for (float length : {static_cast<float>(duelrun::content::kHitAnimationSeconds), 0.6f}) {
    SCOPED_TRACE(length);
    Driver d = running(4);
    const float standing = d.figure.standingHeight();
    d.signals.collided = true;  // the trigger's frame, before its clip takes it
    d.runFor(kFrame);
    d.signals.collided = false;
    d.signals.hitPlaying = true;
    d.signals.hitLength = length;
    d.runFor(0.25 * length);
    EXPECT_GT(d.height(), 0.8f * standing) << "staggering first";
    // kFallEndsPart is a share of the clip's length and a quarter has already been played, so only
    // the difference is run.
    d.runFor((kFallEndsPart - 0.25) * length);
    const float down = d.height();
    EXPECT_LT(down, 0.35f * standing) << "lying by " << d.time << " s";
    // Stops two frames before the clip's length is used up, so the figure is measured while the
    // hit still plays. The height must not have moved since the fall ended.
    d.runFor(length - kFallEndsPart * length - 2 * kFrame);
    EXPECT_NEAR(d.height(), down, 0.01f) << "still when the end event comes";
    d.signals.hitPlaying = false;  // the clip is over, the run too
    // A full second with no hit signal set, while Executed still is: the figure has to stay down
    // and not return to the run.
    d.runFor(1.0);
    EXPECT_EQ(d.graph.state(), PoseGraph::State::Down);
    EXPECT_NEAR(d.height(), down, 0.01f);
  }
}

TEST(Hit, ARepeatedHitDoesNotStandTheRunnerUpAgain) {
  Driver d = running(5);
  d.signals.hitPlaying = true;
  d.runFor(0.9);
  const float down = d.height();
  d.signals.hitPlaying = false;
  d.signals.collided = true;  // hit again while lying: the clip restarts
  d.runFor(kFrame);
  d.signals.collided = false;
  d.signals.hitPlaying = true;
  // In a first hit the figure still stands above 0.8 of its height after 0.2 s. Being down soon
  // after the restart shows that the stagger isn't played again from the top.
  d.runFor(0.3);
  EXPECT_NEAR(d.height(), down, 0.05f);
}

// The opponent's copy: only its position and its on-ground flag arrive.
struct StreamedCase {
  const char* name;
  std::function<void(Driver&)> act;
  PoseGraph::State state;
  std::function<void(const Driver&)> check;
};

// Moves the runner sideways in even steps while runFor() carries it forward. At 9 units a second
// that is 0.15 a frame, or 2.25 units over 0.25 s.
void glide(Driver& d, float unitsPerSecond, double seconds) {
  const double until = d.time + seconds;
  while (d.time < until - 1e-9) {
    d.signals.position.x += unitsPerSecond * static_cast<float>(kFrame);
    // Exactly one update follows each sideways step. A longer run here would make the motion come
    // in jerks, and the lean is inferred from position alone.
    d.runFor(kFrame);
  }
}

const StreamedCase kStreamedCases[] = {
    {"running straight", [](Driver& d) { d.runFor(0.3); }, PoseGraph::State::Run,
     [](const Driver& d) { EXPECT_NEAR(d.pose().bodyLean, 0, 0.02f); }},
    {"gliding right leans right", [](Driver& d) { glide(d, 9, 0.25); }, PoseGraph::State::Run,
     [](const Driver& d) { EXPECT_GT(d.pose().bodyLean, 0.2f); }},
    {"gliding left leans left", [](Driver& d) { glide(d, -9, 0.25); }, PoseGraph::State::Run,
     [](const Driver& d) { EXPECT_LT(d.pose().bodyLean, -0.2f); }},
    {"off the ground", [](Driver& d) {
       d.signals.onGround = false;
       d.runFor(0.4);
     },
     PoseGraph::State::Air, [](const Driver& d) { EXPECT_GT(std::min(d.pose().knee[0], d.pose().knee[1]), 1.5f); }},
    {"a life lost (GH) staggers", [](Driver& d) {
       d.signals.hitsTaken = 1;
       d.runFor(0.2);
     },
     PoseGraph::State::Stagger, [](const Driver& d) { EXPECT_LT(d.pose().bodyPitch, -0.15f); }},
    {"the stagger passes", [](Driver& d) {
       d.signals.hitsTaken = 1;
       // hitsTaken stays at 1 the whole time, yet the state returns to Run. The stagger therefore
       // starts when the count changes and then runs out by its own time.
       d.runFor(kStreamedStaggerSeconds + 0.1);
     },
     PoseGraph::State::Run, [](const Driver&) {}},
    {"no slide pose from parameters it never receives", [](Driver& d) {
       d.signals.slide = true;
       d.runFor(0.3);
     },
     PoseGraph::State::Run, [](const Driver&) {}},
};

TEST(Streamed, PoseInferredFromTheStream) {
  for (const StreamedCase& c : kStreamedCases) {
    SCOPED_TRACE(c.name);
    // running() isn't used, because it sets Executed. Here that signal stays unset, so the run
    // must be inferred from the moving position.
    Driver d(2);
    d.signals.streamed = true;
    d.runFor(0.5);
    c.act(d);
    EXPECT_EQ(d.graph.state(), c.state);
    c.check(d);
  }
}

TEST(Streamed, StandsIdleUntilItMovesAndRunsFasterWhenFaster) {
  Driver d(2);
  d.signals.streamed = true;
  d.graph.update(d.signals, 0.0);
  // The graph is updated directly because runFor() would move a streamed runner forward, and this
  // part needs it to stand still.
  for (int i = 1; i <= 30; ++i) d.graph.update(d.signals, i * kFrame);  // no motion
  EXPECT_EQ(d.graph.state(), PoseGraph::State::Idle);
  // The first second lets the runner leave idle and settle into its pace, so the phase measured
  // over the next second is of steady running only.
  d.runFor(1.0);
  const float before = d.graph.runPhase();
  d.runFor(1.0);
  EXPECT_NEAR(d.graph.runPhase() - before, kCyclesPerRunSpeed * 0.8f, 0.1f) << "15 units a second runs at RunSpeed 0.8";
}

}  // namespace
