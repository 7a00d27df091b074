// The hub's screens: character stepping, selection and the unlock price test, the rank
// list with its crowns, the tutorial, the copy and share notices.
#include "game/scene_index.h"
#include "hub_rig.h"
#include "in_process/in_process_backend_client.h"
#include "menus/character_selection.h"
#include "menus/ranking_list.h"
#include "menus/share_and_copy.h"
#include "menus/tutorial.h"

namespace duelrun::testing {
namespace {

// Each test gets its own service and a freshly named phone, so stored characters, coins and ranks
// do not carry over from one test to the next.
class HubScreens : public ::testing::Test {
 protected:
  HubScreens() : phone(service) { launchNamed(phone, "Screens1"); }
  // Looked up on every call and not kept, because loading a scene replaces the controller.
  MultiplayerUI& hub() { return hubOf(phone); }
  Chr_Selection_UI& characters() { return *hub().MMCharacterSelectionPanel->getComponent<Chr_Selection_UI>(); }
  // Turns each listed row into its position followed by the marks that are switched on, in the
  // fixed order of the loop, for example "1 Crown_1 King". Empty entries in the list are passed
  // over.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (auto& row : hub().MMGlobalRankPanel->getComponent<DynamicScroll_Sample>()->Temporary_template_Data)
      if (row) {
        std::string line = row->findChild("Position")->getComponent<engine::Text>()->text;
        for (const char* mark : {"Crown_1", "Crown_2", "Crown_3", "King"})
          if (row->findChild(mark)->activeSelf()) line += std::string(" ") + mark;
        out.push_back(line);
      }
    return out;
  }
  // Returns the clips started since the last call and empties the queue. A call whose result is
  // ignored is there to clear out earlier sounds before the step under test.
  std::vector<std::string> sounds() {
    std::vector<std::string> out;
    for (auto& s : phone.app().audio().drainStarted()) out.push_back(s.clip);
    return out;
  }
  Service service;
  TestPhone phone;
};

TEST_F(HubScreens, CharacterFlagsAndStepping) {
  hub().Character_selection_btn->press();
  phone.frames(3);
  Chr_Selection_UI& c = characters();
  EXPECT_EQ(c.CurrentSelectedCharacter, 1);
  EXPECT_EQ(c.Character_Name->text, "Ash");
  EXPECT_FALSE(c.SelectBtn->interactable) << "Ash is already the stored character";
  std::vector<int> flags;
  for (const char* k : {"C1", "C2", "C3", "C4", "C5"}) flags.push_back(phone.app().prefs().getInt(k));
  EXPECT_EQ(flags, (std::vector<int>{1, 1, 0, 0, 0}));

  sounds();
  // Ash is the first character, so a step to the left keeps the selection at 1 and answers with
  // the error sound alone.
  c.Left->press();
  EXPECT_EQ(c.CurrentSelectedCharacter, 1);
  EXPECT_EQ(sounds(), std::vector<std::string>{"error"});
  c.Right->press();
  EXPECT_EQ(c.Character_Name->text, "Lily");
  EXPECT_TRUE(c.SelectBtn->interactable);
  c.SelectBtn->press();
  EXPECT_EQ(phone.app().prefs().getInt("Selected_Character"), 2);
  EXPECT_FALSE(c.SelectBtn->interactable);
  // Kai is still locked: Select stays off, Unlock comes on, and the price to pay stands in
  // CurrentReq.
  c.Right->press();
  EXPECT_EQ(c.Character_Name->text, "Kai");
  EXPECT_FALSE(c.SelectBtn->interactable);
  EXPECT_TRUE(c.Unlock->interactable);
  EXPECT_EQ(c.CurrentReq, 9500);
  // Kai is the third of five, so two presses reach the last character and the third press has
  // nowhere further to go.
  for (int i = 0; i < 3; ++i) c.Right->press();
  EXPECT_EQ(c.Character_Name->text, "Xinja");
  EXPECT_EQ(c.CurrentReq, 24000);

  // Other unlock values: only the first character counts unless there are five digits.
  for (auto [value, lily] : {std::pair{10100, 0}, std::pair{1100, 0}, std::pair{11000, 1}}) {
    // 10100 has five digits and its second is 0, so C2 is 0. 1100 has a 1 in second place but four
    // digits, so C2 is 0 again. 11000 sets it.
    phone.vnm()->CharacterUnlockValues = value;
    c.UpdateData(*phone.vnm());
    EXPECT_EQ(phone.app().prefs().getInt("C1"), 1);
    EXPECT_EQ(phone.app().prefs().getInt("C2"), lily) << value;
  }
  // The stored character is 2 and the pictures count from 0, so the second picture shows once the
  // panel closes.
  hub().CharacterSelectionExitBtn->press();
  EXPECT_TRUE(hub().ProfilePics[1]->activeSelf()) << "the avatar follows the selection";
}

TEST_F(HubScreens, UnlockNeedsTheCoins) {
  hub().Character_selection_btn->press();
  phone.frames(3);
  Chr_Selection_UI& c = characters();
  c.Right->press();
  c.Right->press();  // Kai, 9500 coins
  c.Unlock->press();
  EXPECT_TRUE(c.UnlockPanel->activeSelf());
  EXPECT_EQ(c.UnlockCoinVal->text, "9500");
  // While the unlock panel is up the controls behind it are locked, so the character cannot change
  // under a purchase being confirmed. Closing the panel frees them again.
  EXPECT_FALSE(c.Left->interactable);
  EXPECT_FALSE(c.BTMM->interactable);
  sounds();
  c.ConfirmPurchaseBtn->press();
  phone.frames(3);
  EXPECT_EQ(sounds(), std::vector<std::string>{"error"});
  // The screen compares price and coins first. Too few coins end in the error sound, with no call
  // to the service.
  EXPECT_EQ(phone.faults().function_calls("UC"), 0) << "nothing is sent without the coins";

  // A screen that believes it has the coins still meets the service's own price test.
  c.CoinVal->text = "99999";
  // The label was overwritten to 99999, which passes the screen's test against 9500, so this time
  // the call goes out. The account itself has not gained a coin: the service refuses, C3 stays 0
  // and the console shows the error.
  c.ConfirmPurchaseBtn->press();
  phone.frames(5);
  EXPECT_EQ(phone.faults().function_calls("UC"), 1);
  EXPECT_EQ(phone.app().prefs().getInt("C3"), 0);
  EXPECT_EQ(phone.consoles(), std::vector<std::string>{"Server not Responding Error 040"});

  c.exit_unlock_Panel->press();
  EXPECT_FALSE(c.UnlockPanel->activeSelf());
  EXPECT_TRUE(c.Left->interactable);
}

TEST_F(HubScreens, RankListWithCrowns) {
  // Two more ranked players: three in all.
  backend::InProcessBackendClient other(service.core());
  // These accounts live in the same service core as the phone's, which is what puts them on its
  // rank list.
  for (const char* device : {"rank-device-a", "rank-device-b"}) other.login_with_device_id(device, true, [](auto&) {}, [](auto&) {});
  other.pump();
  hub().Globalrank_btn->press();
  phone.frames(3);
  // The first row carries both its crown and the king's mark; second and third have a crown only.
  EXPECT_EQ(rows(), (std::vector<std::string>{"1 Crown_1 King", "2 Crown_2", "3 Crown_3"}));
  EXPECT_FALSE(hub().MMGlobalRankPanel->findChild("Loading")->activeSelf());

  hub().ExitGR->press();
  hub().Globalrank_btn->press();
  phone.frames(3);
  // Closing and opening must rebuild the list: rows left over from the first showing would make
  // six here.
  EXPECT_EQ(rows().size(), 3u) << "a new showing fetches again without duplicates";
}

// A list reads from its top: the first row just under the list's top edge, each next
// row under the one before it, none overlapping, all inside the list's width.
TEST_F(HubScreens, RankRowsStandFromTheTopOfTheListDown) {
  backend::InProcessBackendClient other(service.core());
  for (const char* device : {"top-device-a", "top-device-b"}) other.login_with_device_id(device, true, [](auto&) {}, [](auto&) {});
  other.pump();
  hub().Globalrank_btn->press();
  phone.frames(3);
  auto& list = *hub().MMGlobalRankPanel->getComponent<DynamicScroll_Sample>();
  ASSERT_EQ(list.Temporary_template_Data.size(), 3u);
  const auto area = list.SR->gameObject().getComponent<engine::UiRect>()->screenRect();
  // Screen y grows upwards, so the top edge is y + h. With a list top at 500, the first row's top
  // must lie between 470 and 500. If that row's bottom is then at 410, the next top must lie
  // between 380 and 410.
  float above = area.y + area.h;  // the bottom edge of what is above the next row
  for (auto& row : list.Temporary_template_Data) {
    const auto r = row->getComponent<engine::UiRect>()->screenRect();
    SCOPED_TRACE(row->findChild("Position")->getComponent<engine::Text>()->text);
    EXPECT_LE(r.y + r.h, above) << "below what is above it";
    EXPECT_GE(r.y + r.h, above - 30) << "with no more than a gap between";
    EXPECT_GE(r.x, area.x);
    EXPECT_LE(r.x + r.w, area.x + area.w);
    above = r.y;
  }
}

// With the phone's own account there are 151 players, but the list ends at row 100, which has no
// mark beside its number.
TEST_F(HubScreens, RankListStopsAtAHundred) {
  backend::InProcessBackendClient other(service.core());
  for (int i = 0; i < 150; ++i)
    other.login_with_device_id("many-" + std::to_string(i), true, [](auto&) {}, [](auto&) {});
  other.pump();
  hub().Globalrank_btn->press();
  phone.frames(3);
  const auto listed = rows();
  ASSERT_EQ(listed.size(), 100u);
  EXPECT_EQ(listed.front(), "1 Crown_1 King");
  EXPECT_EQ(listed.back(), "100");
}

TEST_F(HubScreens, TutorialPages) {
  auto* tutorial = phone.app().findObjectOfType<Tutorial>();
  ASSERT_NE(tutorial, nullptr);
  // The caption is the text on the button's first child. It is read afresh on each call, since
  // turning a page can change it.
  auto caption = [&] { return tutorial->NextBtn->gameObject().child(0)->getComponent<engine::Text>()->text; };
  EXPECT_EQ(tutorial->Now, 0);
  EXPECT_EQ(tutorial->DisplayTxt->text, Tutorial::kPages[0]);
  EXPECT_FALSE(tutorial->BackBtn->gameObject().activeSelf());
  tutorial->NextBtn->press();
  tutorial->BackBtn->press();
  EXPECT_EQ(tutorial->Now, 0);
  EXPECT_FALSE(tutorial->BackBtn->gameObject().activeSelf());
  // Eight steps from page 0 lead to page 8, the last one, where the button reads "Finish" in place
  // of "Next".
  for (int i = 0; i < 8; ++i) tutorial->NextBtn->press();
  EXPECT_EQ(tutorial->Now, 8);
  EXPECT_EQ(caption(), "Finish");
  EXPECT_TRUE(tutorial->Tuts[8]->activeSelf());
  tutorial->BackBtn->press();
  EXPECT_EQ(caption(), "Next");
  tutorial->NextBtn->press();
  // The reference has to be taken before the closing press. It turns empty when the object is
  // destroyed, which is how the check below sees that the tutorial is gone.
  engine::Ref<engine::GameObject> held(&tutorial->gameObject());
  tutorial->NextBtn->press();
  phone.frames(1);
  EXPECT_FALSE(held);
  EXPECT_EQ(phone.app().prefs().getInt("Starting_Tutorial"), 1);

  // The stored Starting_Tutorial value outlives the scene, so a new visit to the hub must not
  // bring the tutorial back.
  phone.app().scenes().load(kHubScene);
  phone.frames(3);
  EXPECT_EQ(phone.app().findObjectOfType<Tutorial>(), nullptr) << "finished for good";
}

TEST_F(HubScreens, CopiedIdNoticeLifetimes) {
  // A span of 1 is looked at after 1.2 s: the notice is gone and the copy button works again. A
  // span of 2 is looked at after 2.2 s: the notice still stands and the button is still locked.
  for (int span : {1, 2}) {
    hub().CopyIDFunx();
    EXPECT_EQ(phone.app().device().clipboard, phone.vnm()->MyPlayerId);
    auto* copyButton = phone.app().findWithTag("CopyID")->getComponent<engine::Button>();
    EXPECT_FALSE(copyButton->interactable);
    auto* notice = phone.app().findObjectOfType<LinkCopySRC>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->gameObject().getComponent<engine::UiRect>()->offset, (engine::Vec2{0, 55}));
    notice->MYlifeSpan = span;
    engine::Ref<engine::GameObject> held(&notice->gameObject());
    phone.run(span + 0.2);
    EXPECT_EQ(static_cast<bool>(held), span == 2) << span;
    EXPECT_EQ(copyButton->interactable, span == 1) << span;
    // Only the span of 2 leaves a notice and a locked button behind; both are put back here by
    // hand.
    if (held) phone.app().destroy(held.get());
    copyButton->interactable = true;
    phone.frames(1);
  }
}

// Off Android a press copies the text and shows a notice, and nothing reaches the share sheet. On
// Android the sheet is used, but only a frame later, so the list is still empty right after the
// press.
TEST_F(HubScreens, SharingWaitsForThePlayerAndFitsThePlatform) {
  EXPECT_TRUE(phone.app().device().shared.empty());
  hub().ShareApplication->press();
  EXPECT_EQ(phone.app().device().clipboard, share_button::ShareText());
  EXPECT_NE(phone.app().find("MC/ShareNotice"), nullptr);
  EXPECT_TRUE(phone.app().device().shared.empty());

  phone.app().device().platform = "Android";
  hub().ShareApplication->press();
  EXPECT_TRUE(phone.app().device().shared.empty()) << "the share sheet opens at the end of the frame";
  phone.frames(1);
  ASSERT_EQ(phone.app().device().shared.size(), 1u);
  EXPECT_EQ(phone.app().device().shared[0].title, "Share Via");
  // rfind from position 0 tests for a beginning only; what follows these lines in the shared text
  // is left open.
  EXPECT_EQ(phone.app().device().shared[0].text.rfind("Quillon \nThe world # 1 Real-Time Multiplayer Running Game\n\n", 0), 0u);
}

}  // namespace
}  // namespace duelrun::testing
