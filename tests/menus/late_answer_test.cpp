// Answers that arrive after the screen that asked for them is gone: the hub is torn down and
// built again between a request and its answer. The answer must change the account as usual
// and reach nothing of the old hub (under the sanitizer build a stray call is a use after free).
#include "hub_rig.h"
#include "menus/character_selection.h"
#include "menus/ranking_list.h"

namespace duelrun::testing {
namespace {

class LateAnswers : public ::testing::Test {
 protected:
  LateAnswers() : phone(service) { launchNamed(phone, "Late01"); }
  MultiplayerUI& hub() { return hubOf(phone); }
  Vemi_Net_Manager& vnm() { return *phone.vnm(); }
  // Destroys the hub at once and builds a fresh one, as coming back from a race does.
  void rebuildHub() { ASSERT_TRUE(phone.app().scenes().loadNow(phone.app().scenes().active())); }
  // Enough coins for Kai (9500) through endless runs of at most 500 coins each.
  void earnCoins() {
    for (int i = 0; i < 19; ++i) {
      service.clock().advance(std::chrono::minutes(1));
      vnm().OfflineGameEnd(5000);
      phone.frames(4);
    }
    ASSERT_GE(vnm().Coins, 9500);
  }
  size_t rankRows() {
    size_t n = 0;
    for (auto& row : hub().MMGlobalRankPanel->getComponent<DynamicScroll_Sample>()->Temporary_template_Data)
      if (row) ++n;
    return n;
  }
  Service service;
  TestPhone phone;
};

TEST_F(LateAnswers, AnUnlockAnsweredAfterTheCharacterScreenIsGone) {
  earnCoins();
  hub().Character_selection_btn->press();
  phone.frames(3);
  auto& characters = *hub().MMCharacterSelectionPanel->getComponent<Chr_Selection_UI>();
  characters.Right->press();
  characters.Right->press();  // Kai
  characters.Unlock->press();
  characters.ConfirmPurchaseBtn->press();
  ASSERT_EQ(phone.faults().function_calls("UC"), 1);
  rebuildHub();
  phone.frames(5);
  EXPECT_EQ(vnm().CharacterUnlockValues, 11100);
  EXPECT_EQ(phone.app().prefs().getInt("C3"), 1) << "the new hub shows the unlocked character";
  EXPECT_EQ(vnm().Purchase.size(), 0u);
  EXPECT_TRUE(phone.consoles().empty());
}

TEST_F(LateAnswers, ARankingAnsweredAfterTheRankScreenIsGone) {
  hub().Globalrank_btn->press();
  rebuildHub();
  phone.frames(5);
  EXPECT_EQ(rankRows(), 0u) << "the rows belonged to the old screen";
  hub().Globalrank_btn->press();
  phone.frames(3);
  EXPECT_EQ(rankRows(), 1u) << "the new screen asks and fills itself";
}

TEST_F(LateAnswers, AProfileAnsweredAfterTheHubThatAskedIsGone) {
  // A hub asks for the player's record as it wakes; this one is gone before the answer.
  rebuildHub();
  rebuildHub();
  phone.frames(5);
  EXPECT_EQ(hub().Player_name_text->text, "Late01") << "the standing hub hears the record";
  EXPECT_EQ(vnm().Updates.size(), 1u) << "only the standing hub listens";
  EXPECT_TRUE(phone.consoles().empty());
}

}  // namespace
}  // namespace duelrun::testing
