// Bird calls: five chains every two seconds, the 36-speaker limit, and the chains
// ending when the manager is switched off.
#include <gtest/gtest.h>

#include "audio_ads/sound_manager.h"

namespace duelrun {
namespace {

struct Birds {
  explicit Birds(int count, uint64_t seed = 1) : app(engine::AppConfig{seed, {}, "phone0"}) {
    engine::GameObject& holder = app.createObject("Sounds");
    manager = &holder.addComponent<SoundManager>();
    for (int i = 0; i < count; ++i) {
      engine::GameObject& bird = app.createObject("Bird" + std::to_string(i));
      auto& source = bird.addComponent<engine::AudioSource>();
      source.clip = engine::makeClip("birds", 1.5);
      manager->Birds.emplace_back(&bird);
    }
  }
  // Calls started per two-second cycle, for `cycles` cycles.
  std::vector<size_t> calls(int cycles) {
    std::vector<size_t> out;
    for (int c = 0; c < cycles; ++c) {
      for (int f = 0; f < 120; ++f) {
        app.frame(clock);
        clock += 16'667;
      }
      out.push_back(app.audio().drainStarted().size());
    }
    return out;
  }
  engine::App app;
  SoundManager* manager;
  int64_t clock = 0;
};

TEST(SoundManager, FiveChainsEveryTwoSeconds) {
  Birds one(1);
  auto calls = one.calls(4);
  // The first calls come at 2 s, the start of the second cycle; then every chain
  // plays the one bird each cycle.
  EXPECT_EQ(calls, (std::vector<size_t>{0, 5, 5, 5}));
  for (auto& source : one.manager->Birds) EXPECT_FLOAT_EQ(source->getComponent<engine::AudioSource>()->volume, 0.6f);
}

TEST(SoundManager, BirdsBeyondThe36thNeverSing) {
  // With many birds most picks fall beyond index 35 and end their chain.
  Birds many(400, 7);
  auto calls = many.calls(6);
  size_t total = 0;
  for (size_t c : calls) total += c;
  EXPECT_LT(total, 5u * 6u);
  many.manager->B(36);
  many.manager->B(-1);
  EXPECT_EQ(many.app.audio().drainStarted().size(), 0u);
}

TEST(SoundManager, SwitchedOffEndsTheChains) {
  Birds one(1);
  one.calls(1);
  one.manager->setEnabled(false);
  one.manager->setEnabled(true);
  EXPECT_EQ(one.calls(2), (std::vector<size_t>{0, 0}));
}

TEST(AnimationsAudioManager, PlaysTheClipOrLogs) {
  engine::App app(engine::AppConfig{});
  app.log().setMinimum(engine::LogLevel::Debug);
  std::vector<std::string> lines;
  app.log().setSink([&](engine::LogLevel, std::string_view l) { lines.emplace_back(l); });
  auto& silent = app.createObject("Tab").addComponent<AnimationsAudioManager>();
  silent.GameFinishedTabAudio(engine::makeClip("pregame_end", 1));
  EXPECT_EQ(lines, std::vector<std::string>{"No Audio source Found"});
  engine::GameObject& tab = app.createObject("Tab2");
  tab.addComponent<engine::AudioSource>();
  tab.addComponent<AnimationsAudioManager>().GameFinishedTabAudio(engine::makeClip("pregame_end", 1));
  auto played = app.audio().drainStarted();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].clip, "pregame_end");
}

}  // namespace
}  // namespace duelrun
