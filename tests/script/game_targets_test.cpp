// "Component.field" targets of the game's own components from a script: a harness phone
// scripted from the boot screen through the name editor, the tutorial, the characters,
// the settings and add-friend panels to an endless run and its pause menu; and the friends
// rows and the race's result panels of phones met on the in-process services.
#include <gtest/gtest.h>

#include <functional>

#include "account/boot_controls.h"
#include "menus/character_selection.h"
#include "menus/tutorial.h"
#include "runner/endless_interface.h"
#include "script/script.h"
#include "script/ui_targets.h"
#include "sim/phone.h"
#include "sim/phone_services.h"
#include "tests/friends/friends_rig.h"
#include "tests/race/race_rig.h"

namespace duelrun::testing {
namespace {

// An empty reference counts as not shown, so a check that a panel is hidden also passes when the
// panel no longer exists. A panel under an inactive parent is not shown either.
bool shown(const engine::Ref<engine::GameObject>& o) { return o && o->activeInHierarchy(); }

// Looks the component up afresh at each call, so no pointer is kept across a scene change. The
// result can be null, and callers that dereference it rely on the right scene being open.
template <class C>
C* live(engine::App& app) {
  return app.findObjectOfType<C>();
}

// One scripted action at a time of its scene's section, and what it must have done a
// moment later (before the next action).
struct Step {
  int scene;
  // Seconds since the step's scene opened, not since the start of the run.
  double at;
  std::string action;
  std::function<void(engine::App&)> check;
};

// One list of steps serves twice: first it is turned into the script the phone runs by itself,
// then it is walked again beside the running phone to check each effect. The list must therefore
// keep its scenes together and its times rising.
TEST(GameTargets, AScriptReachesTheWidgetFieldsOfEachScreenItPasses) {
  auto hubOf = [](engine::App& app) -> MultiplayerUI& { return *live<MultiplayerUI>(app); };
  // Steps with an empty check are covered by what follows: the button in scene 0 and the endless
  // button have worked if the next scene opens.
  const std::vector<Step> steps = {
      {0, 0.5, "button MC/TTS", [](engine::App&) {}},
      {1, 1.0, "type BasicsFunctions.UserinputedName Tester1",
       [](engine::App& app) { EXPECT_EQ(live<BasicsFunctions>(app)->UserinputedName->text(), "Tester1"); }},
      {1, 1.2, "button MC/InputNamePanel/Frame/Confirm", [](engine::App&) {}},
      {1, 2.0, "button MultiplayerUI.PP_AcceptBtn",
       [&](engine::App& app) { EXPECT_FALSE(shown(hubOf(app).PrivacyPolicy_Panel)); }},
      {1, 2.4, "button Tutorial.NextBtn", [](engine::App& app) { EXPECT_EQ(live<Tutorial>(app)->Now, 1); }},
      {1, 2.7, "button Tutorial.NextBtn", [](engine::App& app) { EXPECT_EQ(live<Tutorial>(app)->Now, 2); }},
      {1, 3.0, "button Tutorial.BackBtn",
       [](engine::App& app) {
         // Two steps forward and one back: 0, 1, 2, 1. The text is compared as well, so a page
         // number that moves without its text fails.
         EXPECT_EQ(live<Tutorial>(app)->Now, 1);
         EXPECT_EQ(live<Tutorial>(app)->DisplayTxt->text, Tutorial::kPages[1]);
       }},
      {1, 3.3, "button MultiplayerUI.Character_selection_btn",
       [&](engine::App& app) { EXPECT_TRUE(shown(hubOf(app).MMCharacterSelectionPanel)); }},
      {1, 3.6, "button Chr_Selection_UI.Right",
       [](engine::App& app) { EXPECT_EQ(live<Chr_Selection_UI>(app)->CurrentSelectedCharacter, 2); }},
      {1, 3.9, "button Chr_Selection_UI.Right",
       [](engine::App& app) { EXPECT_EQ(live<Chr_Selection_UI>(app)->CurrentSelectedCharacter, 3); }},
      {1, 4.2, "button Chr_Selection_UI.Left",
       [](engine::App& app) { EXPECT_EQ(live<Chr_Selection_UI>(app)->CurrentSelectedCharacter, 2); }},
      {1, 4.5, "button Chr_Selection_UI.BTMM",
       [&](engine::App& app) { EXPECT_FALSE(shown(hubOf(app).MMCharacterSelectionPanel)); }},
      {1, 4.8, "button MultiplayerUI.Setting_btn", [&](engine::App& app) { EXPECT_TRUE(shown(hubOf(app).MMSettingsPanel)); }},
      {1, 5.1, "slider MultiplayerUI.MasterVolume -20",
       [&](engine::App& app) { EXPECT_FLOAT_EQ(hubOf(app).MasterVolume->value(), -20); }},
      {1, 5.4, "toggle MultiplayerUI.Vibration_ off", [&](engine::App& app) { EXPECT_FALSE(hubOf(app).Vibration_->isOn()); }},
      {1, 5.7, "button MultiplayerUI.SettingExitBtn",
       [&](engine::App& app) { EXPECT_FALSE(shown(hubOf(app).MMSettingsPanel)); }},
      {1, 6.0, "button MultiplayerUI.Add_friend_btn",
       [&](engine::App& app) { EXPECT_TRUE(shown(hubOf(app).MMAddfriendPanel)); }},
      {1, 6.3, "type MultiplayerUI.Friend_Id_Text Максим",
       [&](engine::App& app) { EXPECT_EQ(hubOf(app).Friend_Id_Text->text(), "Максим"); }},
      {1, 6.6, "button MultiplayerUI.AddFriend_Exit_Btn",
       [&](engine::App& app) { EXPECT_FALSE(shown(hubOf(app).MMAddfriendPanel)); }},
      {1, 7.0, "button MultiplayerUI.Endless_btn", [](engine::App&) {}},
      {2, 1.0, "button IngameUIManager.PauseBtn",
       [](engine::App& app) {
         EXPECT_TRUE(shown(live<IngameUIManager>(app)->PauseMenu));
         // The pause stops game time, yet the following steps still fire at their times, so the
         // script must run on frame time and not on scaled time.
         EXPECT_EQ(app.time().timeScale(), 0);
       }},
      {2, 1.3, "button IngameUIManager.SettingBtn",
       [](engine::App& app) { EXPECT_TRUE(shown(live<IngameUIManager>(app)->SettingMenu)); }},
      {2, 1.6, "slider IngameUIManager.MasterVol -30",
       [](engine::App& app) { EXPECT_FLOAT_EQ(live<IngameUIManager>(app)->MasterVol->value(), -30); }},
      {2, 1.9, "button IngameUIManager.SettingExit_Btn",
       [](engine::App& app) { EXPECT_FALSE(shown(live<IngameUIManager>(app)->SettingMenu)); }},
      {2, 2.2, "button MC/PauseMenu/Resume", [](engine::App& app) { EXPECT_EQ(app.time().timeScale(), 1); }},
  };
  std::string text;
  int section = -1;
  for (const Step& s : steps) {
    // The section header is written only when the scene changes; the assignment inside the call
    // remembers the new one.
    if (s.scene != section) text += "at scene " + std::to_string(section = s.scene) + "\n";
    text += std::to_string(s.at) + " " + s.action + "\n";
  }

  sim::DataDirectory data("");
  sim::ServiceSetup services("", data.forServices());
  // Declared after the data directory and the services, so the phone is destroyed before both.
  sim::Phone phone(0, 1, data.forPhone(0), script::parseScript(text, "targets"), "targets");
  engine::App& app = phone.app();
  app.log().setMinimum(engine::LogLevel::Error);
  services.equip(app);
  app.scenes().loadNow(kBootScene);

  // A section's times count from the first frame after its scene finished loading.
  constexpr int kFps = 60;
  int64_t k = 0;
  // The boot scene is entered by hand because it is loaded before the loop, which would never see
  // it become active.
  std::map<int, double> opened = {{0, 0.0}};
  auto clock = [&] { return engine::toSeconds(sim::frameStartMicros(k, kFps)); };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.action);
    // Thirty simulated seconds for each step, so a scene that never opens ends in the assertion
    // below and not in an endless loop.
    const double limit = clock() + 30;
    // Waits until 0.15 s, or nine frames, after the action is due. The closest steps are 0.2 s
    // apart (1.0 and 1.2), so the check comes before the next action. Testing count first keeps
    // opened[] from inserting a zero time for a scene not yet reached.
    while ((!opened.count(s.scene) || clock() < opened[s.scene] + s.at + 0.15) && clock() < limit) {
      const int before = app.scenes().active();
      phone.frame(sim::frameStartMicros(k++, kFps));
      // k has already moved on, so this is the start of the first frame after the load, the moment
      // from which the section's times count.
      if (app.scenes().active() != before) opened[app.scenes().active()] = clock();
    }
    ASSERT_TRUE(opened.count(s.scene)) << "scene " << s.scene << " never opened";
    s.check(app);
  }
}

// Runs one command at once: the line is parsed as a script with a single action, and its time of 0
// merely satisfies the format, since applyCommand is called directly. A bad target throws to the
// caller.
void apply(MatchWorld::Phone& p, const std::string& line) {
  const auto sections = script::parseScript("0 " + line + "\n", "live");
  script::applyCommand(*p.app, sections.at(0).actions.at(0), "live");
}

TEST(GameTargets, TheRacesResultButtonsAndItsHeartsAreTargets) {
  RacePair pair;
  ASSERT_TRUE(pair.start());
  pair.world.run(0.6);
  auto& m = *pair.master;
  auto& o = *pair.other;
  // The k-th heart of a row is the k-th match of the array field.
  const auto hearts = script::findTargets(*m.app, "MultiplayerGameLevelManger.Health");
  // Stops the test before the loop could index past a shorter list.
  ASSERT_EQ(hearts.size(), 3u);
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(hearts[k], &level(m)->Health[k]->gameObject());
  EXPECT_EQ(script::findTargets(*m.app, "MultiplayerGameLevelManger.OtherHealth").size(), 3u);

  holdAt(m, 750);
  holdAt(o, 450);
  pair.world.frames(2);
  m.nm()->GameFinished(m.vnm()->MyPlayerId);
  // Each phone must show its own panel before its button is pressed: the win panel on the master,
  // the lose panel on the other.
  ASSERT_TRUE(pair.world.runUntil([&] { return shown(level(m)->WinPanel) && shown(level(o)->LosePanel); }, 20));
  apply(m, "button MultiplayerGameLevelManger.Win_Get_btn");
  apply(o, "button MultiplayerGameLevelManger.Lost_Ok_btn");
  EXPECT_TRUE(pair.world.runUntil([&] { return m.scene() == 1 && o.scene() == 1; }, 5));
}

TEST(GameTargets, TheKthFriendRowsChallengeButtonChallengesThatFriend) {
  FriendsWorld world;
  auto& a = world.phoneInLobby("Alpha1", 1);
  auto& b = world.phoneInLobby("Bravo1", 2);
  auto& c = world.phoneInLobby("Charlie1", 3);
  world.befriend(a, b);
  world.befriend(a, c);
  world.openFriends(a, 2);
  const auto friendRows = rows(a, "FriendBlock");
  ASSERT_EQ(friendRows.size(), 2u);
  // The order of the rows is not assumed: the ID in the second row decides which phone must get
  // the challenge. Targets count from 1, so #2 means friendRows[1].
  auto& second = friendRows[1]->ID == c.vnm()->MyPlayerId ? c : b;
  auto& first = &second == &c ? b : c;

  apply(a, "button FriendData.ChallangeBtn#2");
  ASSERT_TRUE(world.runUntil([&] { return dialog(second) != nullptr; }, 10));
  // One more frame gives a challenge sent to the wrong friend a chance to appear.
  world.frames(1);
  EXPECT_EQ(dialog(first), nullptr);
  const auto text = script::findTargets(*second.app, "ChallangeTimeout.Msg");
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0]->getComponent<engine::Text>()->text, "Alpha1 Challanged You");
  // Without a number, the same target matches the button of both rows.
  EXPECT_EQ(script::findTargets(*a.app, "FriendData.ChallangeBtn").size(), 2u);
}

TEST(GameTargets, AnUnknownTargetStopsTheScriptNamingItsLine) {
  MatchWorld world;
  auto& p = world.phoneInLobby("Alpha1", 1);
  // Different ways to miss: a misspelt field, a field that is no target, a component that is a
  // target in the first test once its panel is open but not here, a second match that does not
  // exist, and an unknown component.
  for (const char* line : {"button Tutorial.NextButton", "button MultiplayerUI.Btn_activated", "button Chr_Selection_UI.Right",
                           "button MultiplayerUI.Quickmatch_btn#2", "type Nobody.Here text"}) {
    SCOPED_TRACE(line);
    try {
      // Two blank lines put the action on the script's third line, with 3 as its time as well; the
      // message must begin with the script's name and that line.
      const auto sections = script::parseScript(std::string("\n\n3 ") + line + "\n", "s.txt");
      script::applyCommand(*p.app, sections.at(0).actions.at(0), "s.txt");
      ADD_FAILURE() << "accepted";
    } catch (const script::ScriptError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("s.txt:3: unknown target \"", 0), 0u) << e.what();
    }
  }
  // A known field of another kind says what it is not.
  try {
    // This field is found, as it takes the slider command in the first test, so the error must be
    // about the kind of widget and not about an unknown target.
    apply(p, "button MultiplayerUI.MasterVolume");
    ADD_FAILURE() << "a slider pressed";
  } catch (const script::ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("is not a button"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace duelrun::testing
