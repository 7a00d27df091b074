// A window's phone: it opens the boot screen or the scene asked for, refuses scenes
// that do not exist and scripts that do not parse or name missing widgets, plays a
// script alongside the window's input, and passes the game's quit request on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/game_session.h"
#include "desktop/window_services.h"
#include "game/scene_index.h"

namespace duelrun::desktop {
namespace {

namespace fs = std::filesystem;

float runnerX(const View& v) {
  for (const auto& s : v.shapes)
    if (s.tag == "Player") return s.centre.x;
  ADD_FAILURE() << "no runner in the view";
  return 0;
}

// A temporary directory with a script in it, removed at the end.
class SessionDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("duelrun-session-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string script(const std::string& text) const {
    const fs::path path = dir_ / "script.txt";
    std::ofstream(path) << text;
    return path.string();
  }
  // A phone with its own back-end on a free port.
  SessionSettings phone() const {
    SessionSettings s;
    s.dataDir = (dir_ / "phone").string();
    return s;
  }
  std::unique_ptr<PhoneServices> services() const {
    return openWindowServices(ServiceSettings{"", 0, (dir_ / "service").string()});
  }
  fs::path dir_;
};

void run(GameSession& session, double seconds, int64_t& k) {
  for (const int64_t end = k + static_cast<int64_t>(seconds * 60); k < end; ++k) session.frame(k * 1'000'000 / 60, {});
}

TEST_F(SessionDir, OpensTheBootScreenOrTheSceneAskedForAndPlaysAScript) {
  EXPECT_EQ(GameSession::startingScene(), 0);
  EXPECT_EQ(GameSession(phone(), services()).view().scene, 0);

  SessionSettings settings;
  settings.scene = kRunnerTestScene;
  settings.scriptPath = script("0.5 swipe left\n");
  GameSession session(settings);
  EXPECT_EQ(session.view().scene, kRunnerTestScene);
  EXPECT_FLOAT_EQ(runnerX(session.view()), 0);
  int64_t k = 0;
  run(session, 1.5, k);
  EXPECT_LT(runnerX(session.view()), -2.0f);
}

TEST_F(SessionDir, ScriptedButtonsReachTheHubAndItsExitAsksToQuit) {
  SessionSettings settings = phone();
  settings.scriptPath = script(
      "at scene 0\n0.2 button MC/TTS\n"
      "at scene 1\n0.5 type BasicsFunctions.UserinputedName Quitter\n0.7 button MC/InputNamePanel/Frame/Confirm\n"
      "1.0 button MultiplayerUI.PP_AcceptBtn\n1.5 button MultiplayerUI.Exit_btn\n2.0 button MultiplayerUI.Yes\n");
  GameSession session(settings, services());
  int64_t k = 0;
  run(session, 1.5, k);
  EXPECT_EQ(session.view().scene, 1);
  EXPECT_FALSE(session.quitRequested()) << "not before Exit and Yes";
  run(session, 3, k);
  EXPECT_TRUE(session.quitRequested());
}

TEST_F(SessionDir, RefusesWhatItCannotOpen) {
  SessionSettings noScene;
  noScene.scene = 97;
  try {
    GameSession session(noScene);
    ADD_FAILURE() << "scene 97 opened";
  } catch (const SessionError& e) {
    EXPECT_NE(std::string(e.what()).find("--scene"), std::string::npos) << e.what();
  }

  SessionSettings badScript;
  badScript.scriptPath = script("0.1 swipe left\n0.2 fly\n");
  try {
    GameSession session(badScript);
    ADD_FAILURE() << "a bad script was accepted";
  } catch (const SessionError& e) {
    EXPECT_NE(std::string(e.what()).find(":2:"), std::string::npos) << e.what();
  }

  // A widget that is not there shows only when its line falls due.
  SessionSettings missing = phone();
  missing.scriptPath = script("0.1 swipe left\n0.5 button MC/Nowhere\n");
  GameSession session(missing, services());
  int64_t k = 0;
  try {
    run(session, 1, k);
    ADD_FAILURE() << "an unknown widget was pressed";
  } catch (const SessionError& e) {
    EXPECT_NE(std::string(e.what()).find(":2:"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("MC/Nowhere"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace duelrun::desktop
