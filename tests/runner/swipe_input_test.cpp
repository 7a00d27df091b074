// The swipe detector: thresholds, one swipe per press, tap counting on releases,
// the double-tap window and the Space key.
#include <gtest/gtest.h>

#include "platform/engine/app.h"
#include "runner/race_runner_hooks.h"
#include "runner/swipe_input.h"

namespace duelrun {
namespace {

using engine::InputFrame;
using engine::TouchPhase;
using engine::Vec2;

// Counts the boosts the detector asks for.
class BoostCounter : public engine::Component, public RaceRunnerHooks {
 public:
  int boosts = 0;
  void ActiveBoostFUNX() override { ++boosts; }
  void SetOnGround(bool) override {}
};

class SwipeInput : public ::testing::Test {
 protected:
  // The detector and the counter sit on one object, and an empty frame runs before any test input.
  // Both pointers refer to components added to an object of app and are valid only while it lives.
  SwipeInput() : app(engine::AppConfig{}) {
    auto& o = app.createObject("runner");
    im = &o.addComponent<IM>();
    counter = &o.addComponent<BoostCounter>();
    frame({});
  }
  // k counts on through the whole test, so time never goes back between cases and the tap window
  // sees real gaps of 1/60 s.
  void frame(const InputFrame& in) {
    app.frame(k * 1'000'000 / 60, in);
    ++k;
  }
  void touch(TouchPhase phase, Vec2 at) {
    InputFrame in;
    in.touches.push_back({0, phase, at});
    frame(in);
  }
  void idle(int frames) {
    for (int i = 0; i < frames; ++i) frame({});
  }
  void tap() {
    touch(TouchPhase::Began, {500, 500});
    touch(TouchPhase::Ended, {500, 500});
  }
  // Flags after a press that moved by `d` in its second frame.
  std::string swipeOf(Vec2 d) {
    touch(TouchPhase::Began, {500, 500});
    touch(TouchPhase::Moved, Vec2{500, 500} + d);
    // The flags are read before the release frame because they last one update. Two flags set
    // together would give two letters, such as "RU", and fail the comparison.
    std::string flags = std::string(im->swipeLeft ? "L" : "") + (im->swipeRight ? "R" : "") + (im->swipeUp ? "U" : "") +
                        (im->swipeDown ? "D" : "");
    touch(TouchPhase::Ended, Vec2{500, 500} + d);
    return flags;
  }

  engine::App app;
  IM* im = nullptr;
  BoostCounter* counter = nullptr;
  int64_t k = 0;
};

// The length of the displacement is what must pass 25: (-10, 22) is about 24.2 long and gives
// nothing, although its axes add up to 32.
TEST_F(SwipeInput, DisplacementDecidesTheFlag) {
  struct Case {
    Vec2 delta;
    const char* flags;
  } cases[] = {
      {{30, 30}, "U"},       // equal axes count as vertical
      {{-30, 30}, "U"},      {{30, -30}, "D"},  {{26, 0}, "R"},  {{-26, 0}, "L"},
      {{0, -26}, "D"},       {{25, 0}, ""},     // exactly 25 is no swipe
      {{25.01f, 0}, "R"},    {{3, 0}, ""},      {{-10, 22}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(swipeOf(c.delta), c.flags) << c.delta.x << "," << c.delta.y;
    // Keeps one case's release too far from the next to pair with it as a double tap.
    idle(20);
  }
}

TEST_F(SwipeInput, FlagsLastOneUpdate) {
  touch(TouchPhase::Began, {500, 500});
  touch(TouchPhase::Moved, {560, 500});
  EXPECT_TRUE(im->swipeRight);
  // The finger is still 60 px from where it went down, yet the flag drops: the press has already
  // spent its swipe.
  touch(TouchPhase::Moved, {560, 500});
  EXPECT_FALSE(im->swipeRight);
}

TEST_F(SwipeInput, ALongDragSwipesOnceUntilLifted) {
  touch(TouchPhase::Began, {500, 500});
  int swipes = 0;
  // The drag grows by 5 px a frame: the fifth move reaches exactly 25 and does not count, the
  // sixth reaches 30 and swipes, and the remaining 24 must stay silent.
  for (int i = 1; i <= 30; ++i) {
    touch(TouchPhase::Moved, {500.0f + 5.0f * static_cast<float>(i), 500});
    swipes += im->swipeRight ? 1 : 0;
  }
  touch(TouchPhase::Ended, {650, 500});
  EXPECT_EQ(swipes, 1);
  touch(TouchPhase::Began, {500, 500});
  touch(TouchPhase::Moved, {540, 500});
  EXPECT_TRUE(im->swipeRight);
}

TEST_F(SwipeInput, TapCounting) {
  struct Case {
    const char* name;
    std::vector<int> gapsInFrames;  // idle frames before each tap after the first
    int boosts;
  } cases[] = {
      {"two quick taps", {3}, 1},
      {"three quick taps", {3, 3}, 1},
      {"releases 12 frames apart still count", {11}, 1},  // a tap is two frames: release to release is 12
      {"releases 13 frames apart do not", {12}, 0},
      {"a pause longer than the window", {30}, 0},
  };
  for (const Case& c : cases) {
    counter->boosts = 0;
    tap();
    for (int gap : c.gapsInFrames) {
      // The tap's own press frame adds one to these idle frames, so a gap of g puts the releases g
      // + 1 frames apart: 11 gives 12 frames, or 0.2 s, and still counts, while 12 gives 13.
      idle(gap - 1);
      tap();
    }
    // Lets the window close, so a tap left over from this case cannot pair with the first tap of
    // the next.
    idle(30);
    EXPECT_EQ(counter->boosts, c.boosts) << c.name;
  }
}

TEST_F(SwipeInput, ASwipesReleaseCountsAsTheFirstTap) {
  swipeOf({60, 0});  // released in its last frame
  idle(2);
  tap();
  EXPECT_EQ(counter->boosts, 1);
}

TEST_F(SwipeInput, AMiddleDisplacementResetsTheCount) {
  touch(TouchPhase::Began, {500, 500});
  touch(TouchPhase::Ended, {500, 500});
  EXPECT_EQ(im->tapCount, 1);
  touch(TouchPhase::Began, {500, 500});
  touch(TouchPhase::Moved, {510, 500});  // 10 px: neither tap nor swipe
  // The count is already gone on the move, before the finger lifts.
  EXPECT_EQ(im->tapCount, 0);
}

TEST_F(SwipeInput, MouseClicksNeverCountAsTapsButDragsSwipe) {
  // Three clicks two frames apart would be well inside the window if they were touches.
  for (int i = 0; i < 3; ++i) {
    InputFrame down;
    down.mouseHeld = true;
    down.mousePosition = {400, 400};
    frame(down);
    frame({.touches = {}, .mouseHeld = false, .mousePosition = {400, 400}, .keysHeld = {}});
  }
  EXPECT_EQ(counter->boosts, 0);
  InputFrame down;
  down.mouseHeld = true;
  down.mousePosition = {400, 400};
  frame(down);
  // The pointer moves 100 px towards smaller y, which is down.
  down.mousePosition = {400, 300};
  frame(down);
  EXPECT_TRUE(im->swipeDown);
}

TEST_F(SwipeInput, SpaceBoostsOnEveryPress) {
  InputFrame space;
  space.keysHeld.insert(engine::Key::Space);
  frame(space);
  frame(space);  // held, not pressed again
  // The key has to be seen released before it can count as a new press.
  frame({});
  frame(space);
  EXPECT_EQ(counter->boosts, 2);
}

TEST_F(SwipeInput, SwitchedOffDetectsNothing) {
  im->setEnabled(false);
  touch(TouchPhase::Began, {500, 500});
  touch(TouchPhase::Moved, {600, 500});
  EXPECT_FALSE(im->swipeRight);
  // Not even the press is noted while the component is off.
  EXPECT_FALSE(im->isDraging);
}

}  // namespace
}  // namespace duelrun
