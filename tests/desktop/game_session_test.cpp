// A window's phone: it opens the starting scene, refuses scenes that do not exist
// and scripts that do not parse, and plays a script alongside the window's input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "content/tuning.h"
#include "desktop/game_session.h"

namespace duelrun::desktop {
namespace {

float runnerX(const View& v) {
  for (const auto& s : v.shapes)
    if (s.tag == "Player") return s.centre.x;
  ADD_FAILURE() << "no runner in the view";
  return 0;
}

std::string writeScript(const std::string& name, const std::string& text) {
  const auto path = std::filesystem::temp_directory_path() / (name + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::ofstream(path) << text;
  return path.string();
}

TEST(GameSession, OpensTheStartingSceneAndPlaysAScript) {
  EXPECT_EQ(GameSession::startingScene(), content::kRunnerTestScene);
  SessionSettings settings;
  settings.scriptPath = writeScript("desktop-swipe", "0.5 swipe left\n");
  GameSession session(settings);
  EXPECT_EQ(session.view().scene, content::kRunnerTestScene);
  EXPECT_FLOAT_EQ(runnerX(session.view()), 0);
  for (int64_t k = 0; k <= 90; ++k) session.frame(k * 1'000'000 / 60, {});
  EXPECT_LT(runnerX(session.view()), -2.0f);
  std::filesystem::remove(settings.scriptPath);
}

TEST(GameSession, RefusesWhatItCannotOpen) {
  SessionSettings noScene;
  noScene.scene = 97;
  try {
    GameSession session(noScene);
    ADD_FAILURE() << "scene 97 opened";
  } catch (const SessionError& e) {
    EXPECT_NE(std::string(e.what()).find("--scene"), std::string::npos) << e.what();
  }

  SessionSettings badScript;
  badScript.scriptPath = writeScript("desktop-bad", "0.1 swipe left\n0.2 fly\n");
  try {
    GameSession session(badScript);
    ADD_FAILURE() << "a bad script was accepted";
  } catch (const SessionError& e) {
    EXPECT_NE(std::string(e.what()).find(":2:"), std::string::npos) << e.what();
  }
  std::filesystem::remove(badScript.scriptPath);
}

}  // namespace
}  // namespace duelrun::desktop
