// The game-mode holder, the level menu's digits and level bounds, and the high-score
// popup.
#include "game/scene_index.h"
#include "hub_rig.h"
#include "runner/game_mode.h"

namespace duelrun::testing {
namespace {

// The mode is written into the first holder before the boot scene loads a second time. A count of
// one alone would not show which holder survived, so the last check reads the mode back:
// "LevelMode" can only come from the old object.
TEST(GameMode, TheFirstHolderWins) {
  Service service;
  TestPhone phone(service);
  phone.boot();
  GM* first = phone.app().findWithTag("GameManager")->getComponent<GM>();
  first->GameMode = "LevelMode";
  phone.app().scenes().load(kBootScene);
  phone.frames(2);
  ASSERT_EQ(phone.app().findAllWithTag("GameManager").size(), 1u);
  EXPECT_EQ(phone.app().findWithTag("GameManager")->getComponent<GM>()->GameMode, "LevelMode");
}

// Stands the level menu up by hand on a bare object, with just the label and the two clips these
// tests read.
class LevelMenu : public ::testing::Test {
 protected:
  LevelMenu() : phone(service) {
    launchNamed(phone, "LevelUser");
    engine::GameObject& o = phone.app().createObject("LevelMenu");
    o.addComponent<engine::AudioSource>();
    menu = &o.addComponent<MMUI>();
    engine::GameObject& num = phone.app().createObject("LevelNum", &o);
    menu->LevelNum = &num.addComponent<engine::Text>();
    menu->ChangelevelError = engine::makeClip("error", 0.1);
    menu->Changelevel = engine::makeClip("click", 0.1);
    phone.frames(3);
    // Throws away the sounds of the login and the start-up, so that lastSound() hears only what a
    // test itself causes.
    phone.app().audio().drainStarted();
  }
  // Reading empties the queue: a second call with no new sound in between returns an empty string,
  // not the old clip.
  std::string lastSound() {
    auto played = phone.app().audio().drainStarted();
    return played.empty() ? "" : played.back().clip;
  }
  Service service;
  TestPhone phone;
  MMUI* menu = nullptr;
};

TEST_F(LevelMenu, UnlockDigits) {
  // Five digits are read from left to right, so 10101 stores 1, 0, 1, 0, 1. With four digits
  // (1100) or six (111000) just the first character is stored as unlocked.
  for (auto [value, flags] : {std::pair{11000, std::vector<int>{1, 1, 0, 0, 0}}, std::pair{10101, std::vector<int>{1, 0, 1, 0, 1}},
                              std::pair{1100, std::vector<int>{1, 0, 0, 0, 0}}, std::pair{111000, std::vector<int>{1, 0, 0, 0, 0}}}) {
    phone.vnm()->CharacterUnlockValues = value;
    menu->UpdateData(*phone.vnm());
    std::vector<int> stored;
    for (const char* k : {"ASH", "EIMY", "KIWA", "GIYA", "JAN"}) stored.push_back(phone.app().prefs().getInt(k));
    EXPECT_EQ(stored, flags) << value;
  }
}

TEST_F(LevelMenu, LevelBounds) {
  phone.vnm()->MaxLevel = 3;
  menu->LevelMode();
  EXPECT_EQ(menu->LevelNum->text, "1") << "no level stored yet";
  menu->LeftBtn();
  EXPECT_EQ(lastSound(), "error");
  menu->RightBtn();
  menu->RightBtn();
  EXPECT_EQ(menu->LevelNum->text, "3");
  EXPECT_EQ(phone.app().prefs().getInt("LastLevel"), 3);
  // Takes the last of the two clicks and drops the rest, so the "error" below must come from the
  // third press to the right, which stays at 3.
  EXPECT_EQ(lastSound(), "click");
  menu->RightBtn();
  EXPECT_EQ(menu->LevelNum->text, "3");
  EXPECT_EQ(lastSound(), "error");
  menu->LevelMode();
  EXPECT_EQ(menu->LevelNum->text, "3") << "the stored level comes back";
}

// The popup has to go away by itself within three seconds, yet the time scale is still 0
// afterwards: its leaving does not set the game moving again.
TEST(HighScorePopup, ShowsTheScoreThenLeavesTheGamePaused) {
  Service service;
  TestPhone phone(service);
  phone.boot();
  phone.vnm()->HighScoreAchieve(4321);
  auto* popup = phone.app().findObjectOfType<Highscore_Init>();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->HSV->text, "4321");
  EXPECT_TRUE(popup->getComponent<engine::Animator>()->getBool("Start"));
  EXPECT_TRUE(phone.logged("InitHS"));
  phone.run(3);
  EXPECT_EQ(phone.app().findObjectOfType<Highscore_Init>(), nullptr);
  EXPECT_EQ(phone.app().time().timeScale(), 0);
}

}  // namespace
}  // namespace duelrun::testing
