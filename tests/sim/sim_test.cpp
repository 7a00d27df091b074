// The headless harness: runs that repeat exactly for the same seed, and the autopilot.
#include <gtest/gtest.h>

#include "game/scene_index.h"
#include "runner/runner_controller.h"
#include "sim/phone.h"
#include "sim/trace.h"

namespace duelrun::sim {
namespace {

// Plays endless mode on a fresh phone and returns one JSON line per observed step, not per frame.
// The observer is set before the scene loads, so no step of the scene is missed.
std::vector<std::string> traceOfEndless(unsigned long long seed, double seconds) {
  Phone phone(0, seed, {}, {});
  phone.useAutopilot();
  std::vector<std::string> lines;
  phone.app().setStepObserver([&] { lines.push_back(traceLine(phone.app(), 0, phone.app().time().time()).dump()); });
  phone.app().prefs().setInt("Selected_Character", 2);
  phone.app().scenes().loadNow(kEndlessScene);
  // Frame k starts at k/60 s. For 20 seconds k runs from 0 to 1199, which is 1200 frames.
  for (int64_t k = 0; frameStartMicros(k, 60) < engine::toMicros(seconds); ++k) phone.frame(frameStartMicros(k, 60));
  return lines;
}

TEST(Endless, TheSameSeedGivesTheSameTrace) {
  const auto a = traceOfEndless(4, 20);
  const auto b = traceOfEndless(4, 20);
  ASSERT_EQ(a.size(), 999u);  // the last frame starts at 19.983 s
  EXPECT_EQ(a, b);
  // Guards against a trace that ignores the seed, which would pass the check above.
  EXPECT_NE(a, traceOfEndless(5, 20));
}

TEST(Endless, TheAutopilotSurvives) {
  Phone phone(0, 1, {}, {});
  phone.useAutopilot();
  phone.app().prefs().setInt("Selected_Character", 1);
  phone.app().scenes().loadNow(kEndlessScene);
  // 60 * 90 = 5400 frames, or 90 s of play.
  for (int64_t k = 0; k < 60 * 90; ++k) phone.frame(frameStartMicros(k, 60));
  auto* tpc = phone.app().findWithTag("Player")->getComponent<TPC>();
  EXPECT_EQ(tpc->hits, 0);
  // Over 90 s this asks for an average of about 16.7 units per second.
  EXPECT_GT(tpc->transform().position().z, 1500);
  EXPECT_GT(phone.app().findWithTag("Player")->getComponent<engine::Animator>()->getFloat("RunSpeed"), 0.8f);
}

}  // namespace
}  // namespace duelrun::sim
