// The endless run's interface on a logged-in phone: pause and settings with the time
// scale, the score report and reward panel with its stars, the end panel, restarts and
// the interstitial after every other reward.
#include "game/scene_index.h"
#include "hub_rig.h"
#include "platform/ads/house_ad_client.h"
#include "net/match_manager.h"
#include "runner/endless_interface.h"
#include "runner/level_manager.h"
#include "runner/swipe_input.h"

namespace duelrun::testing {
namespace {

// Each test starts two frames into an endless run: the constructor logs a new phone in, accepts on
// the hub and presses Endless. The accessors look their objects up on every call instead of
// keeping pointers, so a test can go on using them after a restart or a change of scene.
class InRun : public ::testing::Test {
 protected:
  InRun() : phone(service) {
    ads::installHouseAds(phone.app());
    launchNamed(phone, "RunnerOne");
    hubOf(phone).PP_AcceptBtn->press();
    hubOf(phone).Endless_btn->press();
    phone.frames(2);
  }
  IngameUIManager& ui() { return *phone.app().findObjectOfType<IngameUIManager>(); }
  IM& swipes() { return *phone.app().findWithTag("Player")->getComponent<IM>(); }
  double timeScale() { return phone.app().time().timeScale(); }
  // Runs until the reward panel shows (the runner in the middle lane meets a block).
  void runToReward() {
    // At most 3600 single frames, so a run that never ends fails the assertion instead of hanging
    // the test. A failed ASSERT leaves only this helper; the calling test carries on.
    for (int i = 0; i < 60 * 60 && !ui().RewardPanel->activeSelf(); ++i) phone.frames(1);
    ASSERT_TRUE(ui().RewardPanel->activeSelf());
  }
  bool interstitialUp() { return phone.app().find(std::string("HouseAdCanvas/") + ads::HouseAdClient::kInterstitialName); }
  // Declared before phone, which is constructed from it: members are built in this order and
  // destroyed in reverse, so the service outlives the phone.
  Service service;
  TestPhone phone;
};

TEST(RewardStars, ByCoinsEarned) {
  // Pairs sit on both sides of each threshold: 101 gives three stars but 100 two, 51 two but 50
  // one, 1 one but 0 none. 500 is the most a run can earn, and a negative amount counts as none.
  for (auto [earned, stars] : {std::pair{101, 3}, std::pair{500, 3}, std::pair{100, 2}, std::pair{51, 2},
                               std::pair{50, 1}, std::pair{1, 1}, std::pair{0, 0}, std::pair{-5, 0}})
    EXPECT_EQ(IngameUIManager::StarsFor(earned), stars) << earned;
}

TEST_F(InRun, PauseAndSettingsStopTheGame) {
  ui().PauseBtn->press();
  EXPECT_EQ(timeScale(), 0);
  EXPECT_TRUE(ui().PauseMenu->activeSelf());
  EXPECT_FALSE(ui().PauseBtn->interactable);
  EXPECT_FALSE(swipes().enabled());
  const float z = phone.app().findWithTag("Player")->transform().position().z;
  // A full second of frames passes, and with the clock at 0 the runner's position must stay
  // exactly equal.
  phone.run(1);
  EXPECT_EQ(phone.app().findWithTag("Player")->transform().position().z, z);

  // Written behind the closed panel, so the slider and the mixer can show -12 only if opening the
  // settings reads the preference.
  phone.app().prefs().setFloat("MV", -12);
  ui().SettingTurnON();
  ui().ExitSetting();
  ui().SettingTurnON();  // opened twice: the slider's change is applied twice, to the same effect
  EXPECT_TRUE(ui().SettingMenu->activeSelf());
  EXPECT_FALSE(ui().PauseMenu->activeSelf());
  EXPECT_FLOAT_EQ(ui().MasterVol->value(), -12);
  EXPECT_FLOAT_EQ(phone.app().audio().mixer().getFloat("MV"), -12);
  // The other direction: moving the slider must reach both the stored preference and the mixer.
  ui().SfxVol->setValue(-40);
  EXPECT_FLOAT_EQ(phone.app().prefs().getFloat("SFXV"), -40);
  EXPECT_FLOAT_EQ(phone.app().audio().mixer().getFloat("SFXV"), -40);
  ui().SettingExit_Btn->press();
  EXPECT_TRUE(ui().PauseMenu->activeSelf());
  EXPECT_EQ(timeScale(), 0) << "still paused behind the pause panel";
  EXPECT_TRUE(swipes().enabled());

  phone.app().find("MC/PauseMenu/Resume")->getComponent<engine::Button>()->press();
  EXPECT_EQ(timeScale(), 1);
  EXPECT_FALSE(ui().PauseMenu->activeSelf());
  EXPECT_TRUE(ui().PauseBtn->interactable);
}

TEST_F(InRun, TheLostRunIsReportedAndRewarded) {
  // Read before the run ends, so that the difference later is this run's reward alone.
  const int before = phone.vnm()->Coins;
  runToReward();
  const LM& level = *phone.app().findWithTag("LevelManager")->getComponent<LM>();
  const int total = level.ScoreVar + level.BonasScore;
  const int earned = phone.vnm()->Coins - before;
  // Integer division, then the cap: a total of 1234 earns 123 coins, and 5000 or more earns 500.
  EXPECT_EQ(earned, std::min(500, total / 10));
  EXPECT_EQ(ui().RewardPanel->findChild("Panel/Normal/Coins/CoinsValue")->getComponent<engine::Text>()->text,
            std::to_string(earned));
  EXPECT_EQ(ui().Stars->getComponent<engine::Animator>()->getInteger("Stars"), IngameUIManager::StarsFor(earned));
  EXPECT_FALSE(ui().PauseBtn->interactable);
  EXPECT_FALSE(swipes().enabled());

  // A later reward event finds the handler gone.
  ui().RewardPanel->setActive(false);
  // The panel was hidden by hand, so a handler still subscribed would give itself away by showing
  // it again within the half second.
  phone.vnm()->Reward.raise(*phone.vnm());
  phone.run(0.5);
  EXPECT_FALSE(ui().RewardPanel->activeSelf());
}

TEST_F(InRun, RewardOKEndsWithAnInterstitialEveryOtherTime) {
  std::vector<bool> shown;
  for (int run = 0; run < 3; ++run) {
    runToReward();
    ui().RewardPanel->findChild("OK")->getComponent<engine::Button>()->press();
    EXPECT_TRUE(ui().GameOverEndlesspanel->activeSelf());
    phone.frames(1);
    EXPECT_FALSE(interstitialUp()) << "the end panel is read first";
    // The ad is due only after this delay, so whether it came is recorded here and not right after
    // OK.
    phone.run(ads::HouseAdClient::kPresentSeconds);
    shown.push_back(interstitialUp());
    if (interstitialUp())
      phone.app()
          .find(std::string("HouseAdCanvas/") + ads::HouseAdClient::kInterstitialName + "/Close")
          ->getComponent<engine::Button>()
          ->press();
    phone.app().find("MC/GameOverEndlesspanel/Restart")->getComponent<engine::Button>()->press();
    phone.frames(3);
    EXPECT_EQ(phone.app().findWithTag("LevelManager")->getComponent<LM>()->ScoreVar, 0);
    EXPECT_EQ(timeScale(), 1);
    phone.run(1.5);  // the next interstitial loads
  }
  // Three rounds are needed: true, false alone could also mean an ad that shows once and never
  // again.
  EXPECT_EQ(shown, (std::vector<bool>{true, false, true}));
}

TEST_F(InRun, TheMainMenuIsReachableFromThePause) {
  ui().Pause();
  phone.app().find("MC/PauseMenu/MainMenu")->getComponent<engine::Button>()->press();
  phone.frames(2);
  EXPECT_EQ(phone.app().scenes().active(), kHubScene);
  EXPECT_EQ(timeScale(), 1) << "the hub restarts the clock";
  // Asserted rather than expected, because the next line dereferences the manager.
  ASSERT_TRUE(NetworkManager::NM(phone.app()));
  EXPECT_TRUE(NetworkManager::NM(phone.app())->GameFinishedOnce) << "no match is left half-finished";
}

}  // namespace
}  // namespace duelrun::testing
