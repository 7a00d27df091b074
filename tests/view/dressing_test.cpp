// What the view adds so the world and the screens look finished: obstacle detail that
// stays on its collider, scenery that repeats along the track and keeps off it, an icon
// on every hub button, the coin beside a payout, and the screens' mended details; none
// of it takes a press from the game's own widgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "content/account_panels.h"
#include "content/content.h"
#include "content/track_templates.h"
#include "game/scene_index.h"
#include "platform/engine/physics.h"
#include "platform/engine/ui.h"
#include "view/app_view.h"
#include "view/dressing.h"
#include "view/icons.h"

namespace duelrun::view {
namespace {

using engine::App;
using engine::AppConfig;
using engine::GameObject;

struct Box3 {
  float lo[3], hi[3];
};

// The world box of a shape drawn as a box along its axes.
Box3 drawnBounds(const ShapeView& s) {
  Box3 b{{1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}};
  for (int i = 0; i < 8; ++i) {
    const float fx = (i & 1 ? 0.5f : -0.5f) * s.size.x, fy = (i & 2 ? 0.5f : -0.5f) * s.size.y,
                fz = (i & 4 ? 0.5f : -0.5f) * s.size.z;
    const float p[3] = {s.centre.x + s.right.x * fx + s.up.x * fy + s.forward.x * fz,
                        s.centre.y + s.right.y * fx + s.up.y * fy + s.forward.y * fz,
                        s.centre.z + s.right.z * fx + s.up.z * fy + s.forward.z * fz};
    for (int k = 0; k < 3; ++k) {
      b.lo[k] = std::min(b.lo[k], p[k]);
      b.hi[k] = std::max(b.hi[k], p[k]);
    }
  }
  return b;
}

Box3 colliderBounds(const GameObject& o) {
  const auto* c = o.getComponent<engine::BoxCollider>();
  const engine::Vec3 at = o.transform().transformPoint(c->center);
  const engine::Vec3 s = o.transform().lossyScale();
  return {{at.x - c->size.x * s.x / 2, at.y - c->size.y * s.y / 2, at.z - c->size.z * s.z / 2},
          {at.x + c->size.x * s.x / 2, at.y + c->size.y * s.y / 2, at.z + c->size.z * s.z / 2}};
}

TEST(Dressing, EveryObstacleKindIsDrawnWithinItsCollider) {
  using content::Obstacle;
  for (Obstacle kind : {Obstacle::Barrier, Obstacle::Bar, Obstacle::Block, Obstacle::Train}) {
    SCOPED_TRACE(static_cast<int>(kind));
    App app(AppConfig{});
    content::install(app);
    GameObject& o = content::buildObstacle(app, kind);
    o.transform().localPosition = {2.66f, 0, 40};
    app.frame(0);
    const View v = buildView(app);
    std::map<uint64_t, const GameObject*> byId;
    for (const auto& owned : app.objects())
      if (owned->getComponent<engine::BoxCollider>()) byId[owned->id()] = owned.get();
    int details = 0;
    for (const ShapeView& s : v.shapes) {
      ASSERT_TRUE(byId.count(s.object)) << s.name << " is drawn on no collider";
      const Box3 c = colliderBounds(*byId[s.object]), d = drawnBounds(s);
      details += s.tag == kDetailTag;
      for (int k = 0; k < 3; ++k) {
        EXPECT_GE(d.lo[k], c.lo[k] - kDetailMargin) << s.name << " " << s.tag << " axis " << k;
        EXPECT_LE(d.hi[k], c.hi[k] + kDetailMargin) << s.name << " " << s.tag << " axis " << k;
      }
    }
    EXPECT_GE(details, 3) << "the obstacle has detail that shows what it is";
  }
}

// The view of a floor tile under a camera at `z`.
View trackAt(float z) {
  View v;
  ShapeView floor;
  floor.kind = ShapeView::Kind::Box;
  floor.tag = "Ground";
  floor.name = "Floor";
  floor.centre = {0, -0.5f, z};
  floor.size = {9, 1, 30};
  v.shapes.push_back(floor);
  v.camera.position = {0, 8.5f, z};
  dressWorld(v);
  return v;
}

bool sameShape(const ShapeView& a, const ShapeView& b) {
  return a.kind == b.kind && a.centre.x == b.centre.x && a.centre.y == b.centre.y && a.centre.z == b.centre.z &&
         a.size.x == b.size.x && a.size.y == b.size.y && a.size.z == b.size.z && a.colour.r == b.colour.r &&
         a.colour.g == b.colour.g && a.colour.b == b.colour.b;
}

TEST(Dressing, SceneryRepeatsAlongTheTrackAndKeepsOffIt) {
  // Two cameras a few cells apart see the same pieces where their stretches overlap, so
  // the scenery passes by without jumps; pieces near the ends of a stretch come and go.
  const View near = trackAt(100), far = trackAt(100 + 3 * kSceneryCell);
  int scenery = 0, matched = 0, kinds = 0;
  std::map<ShapeView::Kind, int> seen;
  for (const ShapeView& s : near.shapes) {
    if (s.tag != kSceneryTag) continue;
    ++scenery;
    ++seen[s.kind];
    if (s.kind == ShapeView::Kind::Plane || s.centre.z - s.size.z / 2 < 100 + 3 * kSceneryCell - 20 || s.centre.z > 300 ||
        s.centre.y < -3)
      continue;
    ++matched;
    EXPECT_TRUE(std::any_of(far.shapes.begin(), far.shapes.end(), [&](const ShapeView& o) { return sameShape(s, o); }))
        << "a piece at z " << s.centre.z << " is the same seen from further on";
  }
  kinds = static_cast<int>(seen.size());
  EXPECT_GT(scenery, 200) << "both sides filled out to the haze";
  EXPECT_GT(matched, 100);
  EXPECT_GE(kinds, 4) << "boxes, a capsule trunk, round crowns and hills, the ground plane";
  // Nothing of the scenery stands on the track: above the floor's top, every piece keeps
  // outside its 9 units of width (the grass lies below it).
  for (const ShapeView& s : near.shapes) {
    if (s.tag != kSceneryTag) continue;
    const Box3 b = drawnBounds(s);
    if (b.hi[1] <= 0.001f || s.centre.z > 100 + 300) continue;  // below the floor, or the horizon's hills
    EXPECT_TRUE(b.lo[0] >= 4.5f || b.hi[0] <= -4.5f) << "a piece over the track at x " << s.centre.x << " z " << s.centre.z;
  }
  // The floor's markings lie on it.
  const Box3 floor = drawnBounds(near.shapes.front());
  for (const ShapeView& s : near.shapes) {
    if (s.tag != kDetailTag) continue;
    const Box3 b = drawnBounds(s);
    EXPECT_GE(b.lo[0], floor.lo[0] - 0.001f);
    EXPECT_LE(b.hi[0], floor.hi[0] + 0.001f);
    EXPECT_GE(b.lo[1], floor.hi[1] - 0.001f) << "markings on the surface, not sunk in it";
    EXPECT_LE(b.hi[1], floor.hi[1] + 0.25f);
  }
  // A screen with no track has no scenery.
  View menu;
  menu.camera.position = {0, 8.5f, 0};
  dressWorld(menu);
  EXPECT_TRUE(menu.shapes.empty());
}

const WidgetView* named(const View& v, const std::string& name) {
  for (const auto& w : v.widgets)
    if (w.name == name) return &w;
  return nullptr;
}

std::vector<const WidgetView*> iconsIn(const View& v, const ViewRect& r, const std::string& icon = "") {
  std::vector<const WidgetView*> out;
  for (const auto& w : v.widgets)
    if (w.object == 0 && w.sprite.rfind("icon:", 0) == 0 && (icon.empty() || w.sprite == "icon:" + icon) &&
        w.rect.x >= r.x - 1 && w.rect.y >= r.y - 1 && w.rect.x + w.rect.w <= r.x + r.w + 1 && w.rect.y + w.rect.h <= r.y + r.h + 1)
      out.push_back(&w);
  return out;
}

class HubDressing : public ::testing::Test {
 protected:
  void SetUp() override {
    content::install(app);
    app.scenes().loadNow(kHubScene);
    app.frame(0);
    app.frame(16'667);
  }
  App app{AppConfig{}};
};

TEST_F(HubDressing, EveryHubButtonHasItsIconBesideItsCaption) {
  const View v = buildView(app);
  int buttons = 0;
  for (const char* name : {"Endless", "QuickMatch", "PlayWithFriend", "Characters", "Ranking", "Profile", "AddFriend", "Settings",
                           "Share", "Exit"}) {
    SCOPED_TRACE(name);
    const WidgetView* b = named(v, name);
    ASSERT_NE(b, nullptr);
    ++buttons;
    const std::string icon = hubIcon(name);
    EXPECT_TRUE(icons::known(icon)) << icon;
    const auto found = iconsIn(v, b->rect, icon);
    ASSERT_EQ(found.size(), 1u);
    // Drawn after its button, and clear of its caption.
    EXPECT_GT(found[0] - v.widgets.data(), b - v.widgets.data());
    for (const auto& w : v.widgets)
      if (w.parent == b->object && w.kind == WidgetView::Kind::Text) {
        EXPECT_GE(w.rect.x, found[0]->rect.x + found[0]->rect.w - 1) << "the caption right of the icon";
        EXPECT_LE(w.rect.x + w.rect.w, b->rect.x + b->rect.w) << "and inside its button";
      }
  }
  EXPECT_EQ(buttons, 10);
  // The game's own buttons keep their place: what the player presses has not moved.
  for (const auto& owned : app.objects())
    if (const auto* rect = owned->getComponent<engine::UiRect>(); rect && owned->getComponent<engine::Button>())
      if (const WidgetView* w = named(v, owned->name()); w && w->object == owned->id()) {
        const auto r = rect->screenRect();
        EXPECT_FLOAT_EQ(w->rect.x, r.x) << owned->name();
        EXPECT_FLOAT_EQ(w->rect.y, r.y) << owned->name();
      }
  // Decoration takes no presses.
  for (const auto& w : v.widgets)
    if (w.object == 0) {
      EXPECT_FALSE(w.interactable) << w.name;
      EXPECT_NE(w.kind, WidgetView::Kind::Button) << w.name;
    }
}

TEST_F(HubDressing, ScreensShowTheirMendedDetails) {
  GameObject* mc = app.find("MC");
  ASSERT_NE(mc, nullptr);
  // Profile: empty values read as a dash while the game's text stays empty; the win
  // ratio is a bar filled to its value.
  GameObject* profile = mc->findChild("MMPlayerprofilePanel");
  ASSERT_NE(profile, nullptr);
  profile->setActive(true);
  profile->findChild("PPPosition")->getComponent<engine::Text>()->text = "";
  profile->findChild("Highscore")->getComponent<engine::Text>()->text = "120";
  profile->findChild("WinLoss_Ratio")->getComponent<engine::Slider>()->setValue(0.25f);
  app.frame(33'333);
  View v = buildView(app);
  EXPECT_EQ(named(v, "PPPosition")->text, "\xE2\x80\x94");
  EXPECT_EQ(profile->findChild("PPPosition")->getComponent<engine::Text>()->text, "");
  EXPECT_EQ(named(v, "Highscore")->text, "120");
  const WidgetView* ratio = named(v, "WinLoss_Ratio");
  EXPECT_TRUE(ratio->bar);
  EXPECT_EQ(ratio->kind, WidgetView::Kind::Image);
  EXPECT_FLOAT_EQ(ratio->fillAmount, 0.25f);
  profile->setActive(false);

  // Friends: the tab that cannot be pressed (the open one) is drawn as the selected one.
  GameObject* friends = mc->findChild("MMPlaywithFriendPanel");
  ASSERT_NE(friends, nullptr);
  friends->setActive(true);
  friends->findChild("FriendsTab")->getComponent<engine::Button>()->interactable = false;
  friends->findChild("RequestsTab")->getComponent<engine::Button>()->interactable = true;
  app.frame(50'000);
  v = buildView(app);
  EXPECT_TRUE(named(v, "FriendsTab")->selected);
  EXPECT_FALSE(named(v, "RequestsTab")->selected);
  friends->setActive(false);

  // Characters: the one already chosen reads "Selected" with a check.
  GameObject* characters = mc->findChild("MMCharacterSelectionPanel");
  ASSERT_NE(characters, nullptr);
  characters->setActive(true);
  // As the screen sets them for the current character: neither Select nor Unlock pressable.
  auto* selectButton = characters->findChild("Select") ? characters->findChild("Select")->getComponent<engine::Button>() : nullptr;
  GameObject* unlockObject = nullptr;
  for (const auto& owned : app.objects())
    if (owned->name() == "Unlock" && owned->getComponent<engine::Button>()) unlockObject = owned.get();
  if (!selectButton)
    for (const auto& owned : app.objects())
      if (owned->name() == "Select" && owned->getComponent<engine::Button>()) selectButton = owned->getComponent<engine::Button>();
  ASSERT_TRUE(selectButton && unlockObject);
  selectButton->interactable = false;
  unlockObject->getComponent<engine::Button>()->interactable = false;
  app.frame(58'000);
  v = buildView(app);
  const WidgetView* select = named(v, "Select");
  ASSERT_NE(select, nullptr);
  EXPECT_TRUE(select->selected);
  bool says = false;
  for (const auto& w : v.widgets) says = says || (w.parent == select->object && w.text == "Selected");
  EXPECT_TRUE(says);
  EXPECT_EQ(iconsIn(v, select->rect, "check").size(), 1u);
  EXPECT_EQ(selectButton->gameObject().child(0)->getComponent<engine::Text>()->text, "Select") << "the game's caption stays";
  // A character not bought yet (its Unlock pressable) is not the selected one.
  unlockObject->getComponent<engine::Button>()->interactable = true;
  app.frame(59'000);
  v = buildView(app);
  EXPECT_FALSE(named(v, "Select")->selected);
  characters->setActive(false);

  // Pre-game: "VS" is drawn after both players' cards.
  GameObject* pre = mc->findChild("PreGamePanel");
  ASSERT_NE(pre, nullptr);
  pre->setActive(true);
  app.frame(66'667);
  v = buildView(app);
  const WidgetView* vs = named(v, "Versus");
  ASSERT_NE(vs, nullptr);
  for (const char* card : {"Mine", "Theirs"}) {
    const WidgetView* c = named(v, card);
    ASSERT_NE(c, nullptr);
    EXPECT_GT(vs, c) << card;
    for (const auto& w : v.widgets)
      if (w.parent == c->object) {
        EXPECT_GT(vs, &w) << card << "/" << w.name;
      }
  }
}

TEST(Dressing, NameDialogIsDarkWithItsErrorInsideBesideRetry) {
  App app(AppConfig{});
  content::install(app);
  app.scenes().loadNow(kBootScene);
  app.frame(0);
  GameObject* editor = app.instantiate(content::kInputNamePanel);
  ASSERT_NE(editor, nullptr);
  GameObject* error = editor->findChild("Frame/ErrorPanel");
  error->setActive(true);
  error->findChild("Errortxt")->getComponent<engine::Text>()->text = "Name cannot be too short";
  app.frame(16'667);
  const View v = buildView(app);
  const WidgetView* frame = nullptr;
  for (const auto& w : v.widgets)
    if (w.name == "Frame" && w.parent == editor->id()) frame = &w;
  ASSERT_NE(frame, nullptr);
  EXPECT_LT(frame->imageColour.r + frame->imageColour.g + frame->imageColour.b, 1.0f) << "a dark dialog";
  const WidgetView* text = named(v, "Errortxt");
  const WidgetView* retry = named(v, "Retry");
  ASSERT_TRUE(text && retry);
  EXPECT_LE(text->rect.x + text->rect.w, retry->rect.x) << "the error ends before the Retry button";
  EXPECT_GE(text->rect.x, frame->rect.x) << "inside the dialog";
  EXPECT_GT(text->textColour.r, 0.8f) << "light on the dark dialog";
}

// Decoration laid on a hand-made screen: the payout's coin and race markers in one colour.
TEST(Dressing, PayoutCarriesTheCoinAndEqualMarkersDiffer) {
  View v;
  WidgetView bar;
  bar.object = 1;
  bar.name = "RaceBar";
  bar.canvas = 9;
  bar.rect = {90, 1500, 900, 60};
  WidgetView me = bar, them = bar, coins = bar;
  me.object = 2;
  me.name = "MeRed";
  me.parent = 1;
  me.depth = 1;
  me.kind = WidgetView::Kind::Image;
  me.hasImage = true;
  me.sprite = "icon:person";
  me.imageColour = {0.9f, 0.2f, 0.2f, 1};
  them = me;
  them.object = 3;
  them.name = "ThemRed";
  coins.object = 4;
  coins.name = "WinningCoins";
  coins.kind = WidgetView::Kind::Text;
  coins.hasText = true;
  coins.text = "50";
  coins.fontSize = 110;
  coins.rect = {290, 800, 500, 150};
  v.widgets = {bar, me, them, coins};
  dressWidgets(v);
  const WidgetView* a = named(v, "MeRed");
  const WidgetView* b = named(v, "ThemRed");
  const float diff = std::abs(a->imageColour.r - b->imageColour.r) + std::abs(a->imageColour.g - b->imageColour.g) +
                     std::abs(a->imageColour.b - b->imageColour.b);
  EXPECT_GT(diff, 0.3f) << "one character on both runners still gives two markers";
  const auto coin = iconsIn(v, {200, 800, 700, 150}, "coin");
  ASSERT_EQ(coin.size(), 1u);
  EXPECT_LT(coin[0]->rect.x + coin[0]->rect.w, 540 - 40) << "left of the centred number";
  EXPECT_EQ(named(v, "WinningCoins")->text, "50");
}

// A friend row: its online dot is round, "Decline" fits its button, the request count
// stands on a badge drawn before it.
TEST(Dressing, FriendRowsHaveRoundDotsCaptionsThatFitAndACountBadge) {
  View v;
  WidgetView row;
  row.object = 1;
  row.name = "FriendBlock";
  row.canvas = 9;
  row.kind = WidgetView::Kind::Image;
  row.hasImage = true;
  row.rect = {70, 900, 920, 140};
  WidgetView dot = row, decline = row, caption = row, count = row;
  dot.object = 2;
  dot.name = "Indicator";
  dot.parent = 1;
  dot.depth = 1;
  dot.rect = {580, 950, 40, 40};
  dot.imageColour = {0.2f, 0.9f, 0.3f, 1};
  decline.object = 3;
  decline.name = "Decline";
  decline.kind = WidgetView::Kind::Button;
  decline.parent = 1;
  decline.depth = 1;
  decline.rect = {790, 920, 200, 100};
  caption.object = 4;
  caption.name = "Text";
  caption.kind = WidgetView::Kind::Text;
  caption.hasImage = false;
  caption.hasText = true;
  caption.text = "Decline";
  caption.fontSize = 48;
  caption.parent = 3;
  caption.depth = 2;
  caption.rect = decline.rect;
  count.object = 5;
  count.name = "Number_of_Request";
  count.kind = WidgetView::Kind::Text;
  count.hasImage = false;
  count.hasText = true;
  count.text = "3";
  count.rect = {920, 1600, 80, 80};
  count.parent = 0;
  count.depth = 0;
  v.widgets = {row, dot, decline, caption, count};
  dressWidgets(v);
  EXPECT_EQ(named(v, "Indicator")->sprite, "icon:dot");
  EXPECT_FLOAT_EQ(named(v, "Indicator")->imageColour.g, 0.9f) << "in the colour the game gives it";
  const WidgetView* text = named(v, "Text");
  EXPECT_LE(0.58f * 7 * text->fontSize, decline.rect.w - 27) << "the caption fits its button";
  EXPECT_EQ(text->text, "Decline");
  const auto badge = iconsIn(v, count.rect, "dot");
  ASSERT_EQ(badge.size(), 1u);
  EXPECT_LT(badge[0], named(v, "Number_of_Request")) << "the badge under the count";
}

}  // namespace
}  // namespace duelrun::view
