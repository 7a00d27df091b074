// What the hub and the run draw on the objects the game switches: the character cards
// follow the unlock, a refused unlock says why, the tutorial frames what it explains, the
// quick-match wait says that it searches and moves, and the run's stamina bar stays clear
// of the house banner.
#include <cmath>
#include <set>

#include "hub_rig.h"
#include "menus/character_selection.h"
#include "menus/tutorial.h"
#include "platform/ads/house_ad_client.h"

namespace duelrun::testing {
namespace {

class HubPictures : public ::testing::Test {
 protected:
  HubPictures() : phone(service) { launchNamed(phone, "Cards01"); }
  Chr_Selection_UI& screen() { return *hubOf(phone).MMCharacterSelectionPanel->getComponent<Chr_Selection_UI>(); }
  engine::GameObject& card(int n) { return *screen().Characters[static_cast<size_t>(n - 1)]; }
  const std::string& sprite(int n) { return card(n).getComponent<engine::Image>()->sprite; }
  engine::GameObject& price(int n) { return *card(n).findChild("Price"); }
  engine::GameObject& reason() { return *screen().UnlockPanel->findChild("Reason"); }
  void open() {
    hubOf(phone).Character_selection_btn->press();
    phone.frames(3);
  }
  void stepTo(int n) {
    while (screen().CurrentSelectedCharacter < n) screen().Right->press();
    phone.frames(1);
  }
  Service service;
  TestPhone phone;
};

TEST_F(HubPictures, ShowEachFigureLockedOnesDarkWithTheirPrice) {
  open();
  struct Case {
    int n;
    const char* sprite;
    const char* price;  // nullptr: no price shown
  } cases[] = {{1, "figure:1", nullptr},
               {2, "figure:2", nullptr},
               {3, "figure:3:locked", "9500"},
               {4, "figure:4:locked", "21000"},
               {5, "figure:5:locked", "24000"}};
  for (const Case& c : cases) {
    stepTo(c.n);
    SCOPED_TRACE(c.n);
    ASSERT_TRUE(card(c.n).activeInHierarchy());
    EXPECT_EQ(sprite(c.n), c.sprite);
    EXPECT_EQ(price(c.n).activeInHierarchy(), c.price != nullptr);
    if (c.price) {
      EXPECT_EQ(price(c.n).findChild("Value")->getComponent<engine::Text>()->text, c.price);
    }
  }
}

TEST_F(HubPictures, ARefusedUnlockSaysWhyAndAnUnlockShowsTheFigure) {
  open();
  stepTo(3);  // Kai, 9500 coins
  screen().Unlock->press();
  screen().ConfirmPurchaseBtn->press();
  phone.frames(2);
  EXPECT_EQ(phone.faults().function_calls("UC"), 0);
  const int coins = std::atoi(screen().CoinVal->text.c_str());
  ASSERT_LT(coins, 9500);
  ASSERT_TRUE(reason().activeInHierarchy());
  EXPECT_EQ(reason().getComponent<engine::Text>()->text,
            "Not enough coins: " + std::to_string(9500 - coins) + " more needed");

  // Enough coins from endless runs of at most 500 coins each: the reason goes, the unlock
  // goes through and the card shows Kai unlocked.
  for (int i = 0; i < 19; ++i) {
    service.clock().advance(std::chrono::minutes(1));  // the back-end holds a score to the run's time
    phone.vnm()->OfflineGameEnd(5000);
    phone.frames(4);
  }
  phone.vnm()->Playerinfo();
  phone.frames(4);
  ASSERT_GE(std::atoi(screen().CoinVal->text.c_str()), 9500);
  EXPECT_EQ(reason().getComponent<engine::Text>()->text, "");
  EXPECT_EQ(sprite(3), "figure:3:locked");
  screen().ConfirmPurchaseBtn->press();
  phone.frames(6);
  ASSERT_EQ(phone.app().prefs().getInt("C3"), 1);
  EXPECT_FALSE(screen().UnlockPanel->activeSelf());
  EXPECT_EQ(sprite(3), "figure:3");
  EXPECT_FALSE(price(3).activeInHierarchy());
}

// Each tutorial page frames its area: the frame holds the area's part on the canvas, and
// nothing of the frame lies over the area (short of a border's width where the area meets
// the canvas's edge).
TEST_F(HubPictures, TutorialFramesItsAreaWithoutCoveringIt) {
  auto* tutorial = phone.app().findObjectOfType<Tutorial>();
  ASSERT_NE(tutorial, nullptr);
  const char* areas[9] = {"MC/TopBar", "MC/Endless", "MC/PlayWithFriend", "MC/QuickMatch", "MC/AddFriend",
                          "MC/Settings", "MC/Ranking", "MC/Characters", "MC/Profile"};
  using Rect = engine::UiRect::Rect;
  auto overlap = [](Rect a, Rect b) { return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h; };
  for (size_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(areas[i]);
    if (i > 0) tutorial->NextBtn->press();
    engine::GameObject& mark = *tutorial->Tuts[i];
    ASSERT_TRUE(mark.activeInHierarchy());
    engine::GameObject* area = phone.app().find(areas[i]);
    ASSERT_NE(area, nullptr);
    Rect a = area->getComponent<engine::UiRect>()->screenRect();
    const float x1 = std::min(a.x + a.w, engine::Canvas::kWidth), y1 = std::min(a.y + a.h, engine::Canvas::kHeight);
    a.x = std::max(a.x, 0.f);
    a.y = std::max(a.y, 0.f);
    a.w = x1 - a.x;
    a.h = y1 - a.y;
    const Rect m = mark.getComponent<engine::UiRect>()->screenRect();
    EXPECT_TRUE(m.x <= a.x && m.y <= a.y && m.x + m.w >= a.x + a.w && m.y + m.h >= a.y + a.h) << "the frame holds its area";
    const Rect inside{a.x + 12, a.y + 12, a.w - 24, a.h - 24};
    EXPECT_TRUE(m.x >= 0 && m.y >= 0 && m.x + m.w <= engine::Canvas::kWidth && m.y + m.h <= engine::Canvas::kHeight)
        << "the frame stays on the canvas";
    EXPECT_EQ(mark.getComponent<engine::Image>()->colour.a, 0) << "no wash over the area";
    ASSERT_EQ(mark.children().size(), 4u);
    for (engine::GameObject* edge : mark.children()) {
      EXPECT_EQ(edge->getComponent<engine::Image>()->colour.a, 1) << edge->name();
      EXPECT_FALSE(overlap(edge->getComponent<engine::UiRect>()->screenRect(), inside)) << edge->name() << " lies over the area";
    }
  }
}

TEST_F(HubPictures, QuickMatchWaitShowsMovementAndOnlyTheFindingText) {
  MultiplayerUI& hub = hubOf(phone);
  // The panel as the hub shows it while the match manager seeks (this phone has no room
  // service to find one).
  hub.FindMatchPanel->setActive(true);
  phone.frames(2);
  // Under the title only the finding text has words: no line of our own beside it.
  for (engine::GameObject* child : hub.FindMatchPanel->children()) {
    const auto* text = child->getComponent<engine::Text>();
    if (!text || child->name() == "Title" || !child->activeInHierarchy()) continue;
    EXPECT_EQ(child, &hub.FindingTimerText->gameObject()) << child->name() << " says " << text->text;
  }
  auto* indicator = hub.FindMatchPanel->findChild("SearchIndicator")->getComponent<engine::UiRect>();
  std::set<float> seen;
  for (int i = 0; i < 6; ++i) {
    seen.insert(indicator->offset.x);
    phone.frames(6);
  }
  EXPECT_GE(seen.size(), 4u) << "the indicator moves while the search lasts";
  for (float x : seen) EXPECT_LE(std::abs(x), 40.f) << "and stays in its place";
}

TEST(RunInterface, StaminaBarClearAboveTheBanner) {
  Service service;
  TestPhone phone(service);
  ads::installHouseAds(phone.app());
  launchNamed(phone, "Stamina1");
  hubOf(phone).PP_AcceptBtn->press();
  hubOf(phone).Endless_btn->press();
  phone.frames(4);
  engine::GameObject* banner = phone.app().find(std::string("HouseAdCanvas/") + ads::HouseAdClient::kBannerName);
  engine::GameObject* bar = phone.app().findWithTag("MyStamina");
  ASSERT_NE(banner, nullptr) << "the run shows the banner";
  ASSERT_NE(bar, nullptr);
  const auto b = banner->getComponent<engine::UiRect>()->screenRect();
  const auto s = bar->getComponent<engine::UiRect>()->screenRect();
  EXPECT_GT(s.y, b.y + b.h) << "the bar's foot " << s.y << " against the banner's top " << b.y + b.h;
}

}  // namespace
}  // namespace duelrun::testing
