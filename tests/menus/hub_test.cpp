// The hub: panels and locking, settings, the unlock digits, the profile numbers,
// the privacy consent and adding friends.
#include "game/scene_index.h"
#include "hub_rig.h"

namespace duelrun::testing {
namespace {

// The controller is fetched anew through hub(), because several tests here load the hub scene
// again and an old pointer would not survive that.
class Hub : public ::testing::Test {
 protected:
  Hub() : phone(service) { launchNamed(phone, "HubUser"); }
  MultiplayerUI& hub() { return hubOf(phone); }
  // Names every panel that is showing. Comparing the result with a list of one name proves both
  // that this panel is up and that the other six are down.
  std::vector<std::string> panelsUp() {
    std::vector<std::string> out;
    for (auto* p : {&hub().MMCharacterSelectionPanel, &hub().MMAddfriendPanel, &hub().MMGlobalRankPanel,
                    &hub().MMPlayerprofilePanel, &hub().MMPlaywithFriendPanel, &hub().MMSettingsPanel, &hub().ExitPanel})
      if ((*p)->activeSelf()) out.push_back((*p)->name());
    return out;
  }
  Service service;
  TestPhone phone;
};

TEST_F(Hub, EachPanelOpensAloneAndLocksTheHub) {
  // Pointers to members let one loop drive all the panels: each pair of buttons is applied to
  // whatever controller hub() finds at that moment.
  struct Case {
    engine::Ref<engine::Button> MultiplayerUI::*open;
    engine::Ref<engine::Button> MultiplayerUI::*close;
    const char* panel;
  } cases[] = {
      {&MultiplayerUI::Setting_btn, &MultiplayerUI::SettingExitBtn, "MMSettingsPanel"},
      {&MultiplayerUI::Globalrank_btn, &MultiplayerUI::ExitGR, "MMGlobalRankPanel"},
      {&MultiplayerUI::Profile_btn, &MultiplayerUI::ExitPlayerProfile, "MMPlayerprofilePanel"},
      {&MultiplayerUI::Character_selection_btn, &MultiplayerUI::CharacterSelectionExitBtn, "MMCharacterSelectionPanel"},
      {&MultiplayerUI::Add_friend_btn, &MultiplayerUI::AddFriend_Exit_Btn, "MMAddfriendPanel"},
      {&MultiplayerUI::play_with_friend_btn, &MultiplayerUI::Close_friendlist_btn, "MMPlaywithFriendPanel"},
      {&MultiplayerUI::Exit_btn, &MultiplayerUI::No, "ExitPanel"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE((hub().*(c.open))->press()) << c.panel;
    EXPECT_EQ(panelsUp(), std::vector<std::string>{c.panel});
    EXPECT_FALSE(hub().Btn_activated);
    EXPECT_FALSE(hub().Endless_btn->interactable);
    // press() returns false on a button that is not interactable, so a second press while the
    // panel is up must be refused.
    EXPECT_FALSE((hub().*(c.open))->press()) << "locked";
    (hub().*(c.close))->press();
    EXPECT_TRUE(panelsUp().empty()) << c.panel;
    EXPECT_TRUE(hub().Btn_activated);
  }
  hub().ButtonsController(7);  // any other value does nothing
  EXPECT_TRUE(hub().Btn_activated);
}

TEST_F(Hub, SettingsAreStoredAndApplied) {
  hub().Setting_btn->press();
  hub().MasterVolume->setValue(-20);
  hub().SfxVolume->setValue(-35);
  EXPECT_FLOAT_EQ(phone.app().prefs().getFloat("MV"), -20);
  EXPECT_FLOAT_EQ(phone.app().audio().mixer().getFloat("SFXV"), -35);
  // The count is taken before the switch is touched: turning vibration off must add nothing, and
  // turning it on adds exactly one buzz of 200 ms as a sample.
  const size_t before = phone.app().device().vibrations().size();
  hub().Vibration_->setIsOn(false);
  EXPECT_EQ(phone.app().prefs().getString("Vibrate"), "OFF");
  EXPECT_EQ(phone.app().device().vibrations().size(), before);
  hub().Vibration_->setIsOn(true);
  EXPECT_EQ(phone.app().prefs().getString("Vibrate"), "ON");
  ASSERT_EQ(phone.app().device().vibrations().size(), before + 1);
  EXPECT_EQ(phone.app().device().vibrations().back().milliseconds, 200);

  // The next visit of the hub starts from the stored levels.
  phone.app().scenes().load(kHubScene);
  phone.frames(3);
  EXPECT_FLOAT_EQ(hub().MasterVolume->value(), -20);
  EXPECT_FLOAT_EQ(phone.app().audio().mixer().getFloat("MV"), -20);
  EXPECT_TRUE(hub().Vibration_->isOn());
}

// The hub falls back differently from the level menu: for a value without exactly five digits,
// such as 1100 or 111111, it stores the first two characters as unlocked, not just the first. With
// five digits each one counts, so 11101 gives 1, 1, 1, 0, 1.
TEST_F(Hub, UnlockDigitsAndTheAvatar) {
  struct Case {
    int value;
    std::vector<int> flags;
  } cases[] = {{11000, {1, 1, 0, 0, 0}}, {11101, {1, 1, 1, 0, 1}}, {1100, {1, 1, 0, 0, 0}}, {111111, {1, 1, 0, 0, 0}}};
  for (const Case& c : cases) {
    phone.vnm()->CharacterUnlockValues = c.value;
    hub().UpdateData(*phone.vnm());
    std::vector<int> stored;
    for (const char* k : {"C1", "C2", "C3", "C4", "C5"}) stored.push_back(phone.app().prefs().getInt(k));
    EXPECT_EQ(stored, c.flags) << c.value;
  }
  // The stored character counts from 1 and the pictures from 0: 3 shows picture 2 and 5 shows
  // picture 4. A stored 0 means none chosen yet and shows the first picture, not index -1.
  for (auto [selected, shown] : {std::pair{3, 2}, std::pair{0, 0}, std::pair{5, 4}}) {
    phone.app().prefs().setInt("Selected_Character", selected);
    hub().LoadProfilePic();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(hub().ProfilePics[static_cast<size_t>(i)]->activeSelf(), i == shown) << selected;
  }
}

TEST_F(Hub, ProfileNumbers) {
  // Wins are kept as text and losses as a number. 3 wins and 1 loss make 3 / 4, a bar of 0.75 and
  // "75%"; 1 win in 20 is padded to "05%". With no matches at all the division has no meaning, and
  // the result must be 0 and "00%".
  struct Case {
    const char* wins;
    int losses;
    float bar;
    const char* total;
    const char* percent;
  } cases[] = {{"3", 1, 0.75f, "4", "75%"}, {"1", 19, 0.05f, "20", "05%"}, {"0", 0, 0, "0", "00%"}, {"2", 0, 1, "2", "100%"}};
  for (const Case& c : cases) {
    phone.vnm()->TotalWins = c.wins;
    phone.vnm()->Totalloses = c.losses;
    hub().Active_profile_Panel();
    EXPECT_EQ(hub().TotalMatches->text, c.total);
    EXPECT_FLOAT_EQ(hub().WinLoss_Ratio->value(), c.bar);
    EXPECT_EQ(hub().Percentage->text, c.percent);
    EXPECT_EQ(hub().PPID->text, phone.vnm()->MyPlayerId);
    hub().Close_Profile_Panel();
  }
}

// Declining leads back to the boot scene and is not remembered, so the next visit asks again.
// Accepting is stored: the panel stays away after the hub loads once more.
TEST_F(Hub, PrivacyConsent) {
  EXPECT_TRUE(hub().PrivacyPolicy_Panel->activeSelf());
  hub().PP_Decline->press();
  phone.frames(2);
  EXPECT_EQ(phone.app().scenes().active(), kBootScene);

  phone.app().scenes().load(kHubScene);
  phone.frames(3);
  EXPECT_TRUE(hub().PrivacyPolicy_Panel->activeSelf());
  hub().PP_AcceptBtn->press();
  EXPECT_FALSE(hub().PrivacyPolicy_Panel->activeSelf());
  phone.app().scenes().load(kHubScene);
  phone.frames(3);
  EXPECT_FALSE(hub().PrivacyPolicy_Panel->activeSelf());
}

TEST_F(Hub, AddFriendByIdOrName) {
  // A second player to befriend.
  std::string otherId;
  {
    // The second phone lives only inside this block, but its account stays in the shared service
    // and can still be found by id or name.
    TestPhone other(service, 99);
    launchNamed(other, "FriendTwo");
    otherId = other.vnm()->MyPlayerId;
  }
  // A name of six letters in twelve bytes is still a name, looked up as one.
  const std::string cyrillic = "\xD0\x9C\xD0\xB0\xD0\xBA\xD1\x81\xD0\xB8\xD0\xBC";  // Максим
  {
    TestPhone other(service, 98);
    launchNamed(other, cyrillic);
  }
  // The order of the entries matters: the first sends a request by id, so the second, which finds
  // the same player by name, is told that one is already pending.
  struct Case {
    std::string typed;
    std::string answer;
  } cases[] = {
      {otherId, MultiplayerUI::kRequestSent},      // 16 characters: an id, sent as is
      {"FriendTwo", MultiplayerUI::kAlreadyRequested},  // a name: looked up, then sent again
      {cyrillic, MultiplayerUI::kRequestSent},          // 6 letters, 12 bytes: a name
      {phone.vnm()->MyPlayerId, MultiplayerUI::kFailed},  // oneself
      {"NoSuchName1", ""},                          // a failed look-up shows the service's message
  };
  hub().Add_friend_btn->press();
  for (const Case& c : cases) {
    hub().Friend_Id_Text->setText(c.typed);
    hub().Add_Btn->press();
    phone.frames(3);
    ASSERT_TRUE(hub().Response->activeSelf()) << c.typed;
    if (!c.answer.empty())
      EXPECT_EQ(hub().ResponseMsg_Txt->text, c.answer) << c.typed;
    else
      EXPECT_FALSE(hub().ResponseMsg_Txt->text.empty());
    // The answer locks the way out of the panel until it is confirmed with OK; without that the
    // next entry could not be typed and sent from a clean state.
    EXPECT_FALSE(hub().AddFriend_Exit_Btn->interactable);
    hub().Response_Ok_Btn->press();
    EXPECT_FALSE(hub().Response->activeSelf());
    EXPECT_TRUE(hub().AddFriend_Exit_Btn->interactable);
    EXPECT_TRUE(hub().Add_Btn->interactable);
  }
  // Called directly, past the text field and the button: three characters get the wrong-id
  // message.
  hub().AFExecutioner("abc");
  EXPECT_EQ(hub().ResponseMsg_Txt->text, MultiplayerUI::kWrongId);
}

TEST_F(Hub, EndlessLeavesForTheRun) {
  // The consent panel is still up on a first visit, so it is answered before the run is started.
  hub().PP_AcceptBtn->press();
  hub().Endless_btn->press();
  phone.frames(2);
  EXPECT_EQ(phone.app().scenes().active(), kEndlessScene);
  EXPECT_NE(phone.app().findWithTag("Player"), nullptr) << "the hub stored a character before";
}

}  // namespace
}  // namespace duelrun::testing
