// The headless harness: script parsing and its errors, the frames a script's touches
// take, and runs that repeat exactly for the same seed.
#include <gtest/gtest.h>

#include "content/tuning.h"
#include "runner/runner_controller.h"
#include "sim/phone.h"
#include "sim/script.h"
#include "sim/script_player.h"

namespace duelrun::sim {
namespace {

TEST(Script, BadLinesNameTheirLine) {
  struct Case {
    const char* text;
    const char* where;
  } cases[] = {
      {"0.5 swipe left\nx swipe right\n", "s:2:"},
      {"0.5 swipe sideways\n", "s:1:"},
      {"# comment\n\n1 jump\n", "s:3:"},
      {"1 touch begin 10\n", "s:1:"},
      {"1 tap now\n", "s:1:"},
      {"at scene two\n", "s:1:"},
      {"-1 tap\n", "s:1:"},
      {"1\n", "s:1:"},
  };
  for (const Case& c : cases) {
    try {
      parseScript(c.text, "s");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ScriptError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.where, 0), 0u) << e.what();
    }
  }
}

TEST(Script, SectionsSortAndCountFromTheirScene) {
  auto sections = parseScript("2 tap\n1 swipe up # jump\nat scene 2\n0.5 space\n0 tap\n", "s");
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].actions[0].verb, "swipe");
  EXPECT_EQ(sections[0].actions[0].line, 2);
  EXPECT_EQ(sections[1].scene, 2);
  EXPECT_EQ(sections[1].actions[0].verb, "tap");

  ScriptPlayer player(std::move(sections));
  // Scene 2 finishes loading at the end of frame 178: its section starts with frame 179.
  std::vector<std::string> seen;
  for (int k = 0; k < 300; ++k) {
    const double t = k / 60.0;
    if (k == 179) player.sceneOpened(2);
    auto in = player.frame(t);
    if (!in.touches.empty() && in.touches[0].phase == engine::TouchPhase::Began) seen.push_back("touch@" + std::to_string(k));
    if (in.keysHeld.count(engine::Key::Space)) seen.push_back("space@" + std::to_string(k));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"touch@60", "touch@120", "touch@179", "space@209"}));
}

TEST(Script, TouchActionsWaitForTheGestureBefore) {
  ScriptPlayer player(parseScript("0 swipe right\n0 tap\n", "s"));
  std::vector<engine::TouchPhase> phases;
  for (int k = 0; k < 8; ++k) {
    auto in = player.frame(k / 60.0);
    phases.push_back(in.touches.empty() ? engine::TouchPhase::Canceled : in.touches[0].phase);
  }
  using P = engine::TouchPhase;
  EXPECT_EQ(phases, (std::vector<P>{P::Began, P::Moved, P::Moved, P::Ended, P::Began, P::Ended, P::Canceled,
                                    P::Canceled}));
}

std::vector<std::string> traceOfEndless(unsigned long long seed, double seconds) {
  Phone phone(0, seed, {}, {});
  phone.useAutopilot();
  std::vector<std::string> lines;
  phone.app().setStepObserver([&] { lines.push_back(traceLine(phone.app(), 0, phone.app().time().time()).dump()); });
  phone.app().prefs().setInt("Selected_Character", 2);
  phone.app().scenes().loadNow(content::kEndlessScene);
  for (int64_t k = 0; frameStartMicros(k, 60) < engine::toMicros(seconds); ++k) phone.frame(frameStartMicros(k, 60));
  return lines;
}

TEST(Endless, TheSameSeedGivesTheSameTrace) {
  const auto a = traceOfEndless(4, 20);
  const auto b = traceOfEndless(4, 20);
  ASSERT_EQ(a.size(), 999u);  // the last frame starts at 19.983 s
  EXPECT_EQ(a, b);
  EXPECT_NE(a, traceOfEndless(5, 20));
}

TEST(Endless, TheAutopilotSurvives) {
  Phone phone(0, 1, {}, {});
  phone.useAutopilot();
  phone.app().prefs().setInt("Selected_Character", 1);
  phone.app().scenes().loadNow(content::kEndlessScene);
  for (int64_t k = 0; k < 60 * 90; ++k) phone.frame(frameStartMicros(k, 60));
  auto* tpc = phone.app().findWithTag("Player")->getComponent<TPC>();
  EXPECT_EQ(tpc->hits, 0);
  EXPECT_GT(tpc->transform().position().z, 1500);
  EXPECT_GT(phone.app().findWithTag("Player")->getComponent<engine::Animator>()->getFloat("RunSpeed"), 0.8f);
}

}  // namespace
}  // namespace duelrun::sim
