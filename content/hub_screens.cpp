/*
 * Supplies the hub's ranking row and notices as templates, and fills in the character, ranking and
 * tutorial parts of a canvas that the hub layout has begun. A template only registers a builder,
 * while the fill functions act at once on what they are given. Each of those adds a component and
 * stores in its fields the widgets it works with. No click listeners are attached here: the
 * components get the buttons themselves.
 */
#include "content/hub_screens.h"

#include <algorithm>

#include "content/characters.h"
#include "content/clips.h"
#include "content/screen_widgets.h"
#include "content/ui_builder.h"
#include "menus/character_selection.h"
#include "menus/hub.h"
#include "menus/ranking_list.h"
#include "menus/share_and_copy.h"
#include "menus/tutorial.h"

namespace duelrun::content {

using engine::GameObject;
using ui::Place;

namespace {

constexpr engine::Colour kGold = ui::colours::kGold;
constexpr engine::Colour kLockedCard{0.85f, 0.85f, 0.9f, 1};
constexpr engine::Colour kRefusal{1, 0.45f, 0.4f, 1};
constexpr engine::Colour kFrame{1, 0.85f, 0.25f, 1};

// A notice strip under the main canvas with one line of text.
GameObject& notice(engine::App& app, const char* name, const char* line) {
  // Created without a parent, with the size set and the anchor and offset left at their defaults.
  // How long the notice lives is up to the caller, and the two templates below settle it
  // differently.
  GameObject& n = app.createObject(name);
  n.addComponent<engine::Panel>();
  auto& rect = n.addComponent<engine::UiRect>();
  rect.size = {800, 120};
  n.addComponent<engine::Image>().colour = ui::colours::kCard;
  ui::text(app, n, "Text", line, Place{{0.5f, 0.5f}, {}, {780, 110}}, 44);
  return n;
}

}  // namespace

void addHubTemplates(engine::App& app) {
  // The builder works on the App it is passed when it runs and captures nothing, so it keeps no
  // hold on the App it was registered with.
  app.templates().add(kRankRowTemplate, [](engine::App& a) -> GameObject& {
    GameObject& row = a.createObject("RankRow");
    auto& rect = row.addComponent<engine::UiRect>();
    // At the top of the list, a gap below its edge; the list stacks the rows after it.
    rect.size = {900, 110};
    rect.anchor = {0.5f, 1};
    // Leads from the top edge of the list to the row's centre: half the height of 110, plus the
    // gap, downwards. If the gap were 10, the offset would be -65 and the row's upper edge 10
    // below the top.
    rect.offset = {0, -(rect.size.y / 2 + DynamicScroll_Sample::kRowGap)};
    row.addComponent<engine::Image>().colour = ui::colours::kCard;
    ui::text(a, row, "Position", "", Place{{0, 0.5f}, {70, 0}, {110, 100}}, 48, kGold);
    ui::text(a, row, "Name", "", Place{{0.5f, 0.5f}, {-60, 0}, {420, 100}}, 46);
    ui::text(a, row, "Rank", "", Place{{1, 0.5f}, {-150, 0}, {280, 100}}, 40, ui::colours::kAccent);
    // The first three wear crowns in gold, silver and bronze; the first is also the king.
    struct Crown {
      const char* name;
      const char* icon;
      engine::Colour colour;
      float x;
    };
    // The three crowns share x = 150, so no more than one of them should be lit in a row. The king
    // stands 65 further right, which leaves room beside Crown_1 because the icons are 60 wide. All
    // four begin inactive.
    for (const Crown& c : {Crown{"Crown_1", "crown", kGold, 150}, Crown{"Crown_2", "crown", {0.78f, 0.8f, 0.86f, 1}, 150},
                           Crown{"Crown_3", "crown", {0.8f, 0.5f, 0.25f, 1}, 150}, Crown{"King", "king", kGold, 215}})
      ui::icon(a, row, c.name, c.icon, Place{{0, 0.5f}, {c.x, 0}, {60, 60}}, c.colour).setActive(false);
    return row;
  });
  app.templates().add(kCopyIdNoticeTemplate, [](engine::App& a) -> GameObject& {
    GameObject& n = notice(a, "CopyIdNotice", "Your ID was copied");
    // The lifetime is given to a component here, whereas the share notice is scheduled for
    // destruction while it is being built.
    n.addComponent<LinkCopySRC>().MYlifeSpan = 1;
    return n;
  });
  app.templates().add(kShareNoticeTemplate, [](engine::App& a) -> GameObject& {
    GameObject& n = notice(a, "ShareNotice", "");
    a.destroy(&n, 2.0);
    return n;
  });
}

// hub.CharacterSelectionExitBtn must be set before the call, because its reference is copied into
// the screen. The hub is used for nothing else here.
void fillCharacterPanel(engine::App& app, GameObject& panel, MultiplayerUI& hub) {
  auto& screen = panel.addComponent<Chr_Selection_UI>();
  screen.BTMM = hub.CharacterSelectionExitBtn;
  screen.Character_Name = &ui::text(app, panel, "CharacterName", "", Place{{0.5f, 1}, {0, -240}, {800, 110}}, 68, kGold);
  // The cards: the panel tints an unlocked character's card white, and each card's figure
  // and price follow that tint.
  ui::box(app, panel, "CardBack", Place{{0.5f, 0.5f}, {0, 150}, {440, 640}}, ui::colours::kCard);
  // The five cards are stacked on one spot and only the first is left active. Names, cards and the
  // Characters array count from 0, while prices and CharacterCard count from 1: i = 0 is character
  // 1, which starts with the white tint of an unlocked card.
  for (int i = 0; i < 5; ++i) {
    const int n = i + 1;
    GameObject& figure = ui::box(app, panel, Chr_Selection_UI::kNames[i], Place{{0.5f, 0.5f}, {0, 150}, {420, 620}},
                                 n == 1 ? engine::Colour{1, 1, 1, 1} : kLockedCard);
    GameObject& price = ui::box(app, figure, "Price", Place{{0.5f, 0}, {0, 60}, {320, 90}}, {0, 0, 0, 0.55f});
    ui::icon(app, price, "CoinIcon", "coin", Place{{0, 0.5f}, {50, 0}, {64, 64}}, kGold);
    ui::text(app, price, "Value", std::to_string(screen.PriceOf(n)), Place{{0.5f, 0.5f}, {30, 0}, {220, 80}}, 48, kGold);
    auto& card = figure.addComponent<CharacterCard>();
    card.character = n;
    // Called once the tint, the price box and the character number are in place, so that the card
    // matches its tint from the start.
    card.follow();
    figure.setActive(i == 0);
    screen.Characters[static_cast<size_t>(i)] = &figure;
  }
  screen.Left = &ui::iconButton(app, panel, "Left", "arrow_left", Place{{0, 0.5f}, {120, 150}, {150, 150}});
  screen.Right = &ui::iconButton(app, panel, "Right", "arrow_right", Place{{1, 0.5f}, {-120, 150}, {150, 150}});
  screen.SelectBtn = &ui::button(app, panel, "Select", "Select", Place{{0.5f, 0}, {-210, 330}, {380, 130}});
  screen.Unlock = &ui::button(app, panel, "Unlock", "Unlock", Place{{0.5f, 0}, {210, 330}, {380, 130}});
  ui::icon(app, panel, "CoinIcon", "coin", Place{{1, 1}, {-220, -100}, {56, 56}}, kGold);
  screen.CoinVal = &ui::text(app, panel, "Coins", "0", Place{{1, 1}, {-100, -100}, {180, 90}}, 44, kGold);

  GameObject& dialog = ui::panel(app, panel, "UnlockPanel", Place{{0.5f, 0.5f}, {0, 100}, {800, 600}});
  ui::text(app, dialog, "Question", "Unlock for", Place{{0.5f, 1}, {0, -110}, {700, 100}}, 60);
  ui::icon(app, dialog, "CoinIcon", "coin", Place{{0.5f, 0.5f}, {-200, 60}, {100, 100}}, kGold);
  screen.UnlockCoinVal = &ui::text(app, dialog, "Price", "0", Place{{0.5f, 0.5f}, {60, 60}, {420, 130}}, 96, kGold);
  // Why a press of Unlock is refused, in view before and after it.
  ui::text(app, dialog, "Reason", "", Place{{0.5f, 0.5f}, {0, -60}, {740, 80}}, 40, kRefusal)
      .gameObject()
      .addComponent<UnlockShortfall>();
  screen.ConfirmPurchaseBtn = &ui::button(app, dialog, "Confirm", "Unlock", Place{{0.5f, 0}, {-180, 110}, {320, 130}});
  screen.exit_unlock_Panel = &ui::button(app, dialog, "Cancel", "Cancel", Place{{0.5f, 0}, {180, 110}, {320, 130}});
  // The dialog is a child of the character panel but hidden by itself, so opening the panel shows
  // the cards without it.
  dialog.setActive(false);
  screen.UnlockPanel = &dialog;
  // Five sound slots share three clips: click for browsing and selecting, coins for an unlock,
  // error for both refusals.
  screen.ChangeCharacter = clips::click();
  screen.ChangeCharacterError = clips::error();
  screen.SelectSFX = clips::click();
  screen.UnlockCharacterSFX = clips::coins();
  screen.ErrorPurchased = clips::error();
}

void fillRankingPanel(engine::App& app, GameObject& panel) {
  auto& list = panel.addComponent<DynamicScroll_Sample>();
  GameObject& area = ui::box(app, panel, "Scroll", Place{{0.5f, 0.5f}, {0, 20}, {940, 1150}}, {0.05f, 0.06f, 0.1f, 1});
  list.SR = &area.addComponent<engine::ScrollView>();
  GameObject& content = app.createObject("Content", &area);
  auto& rect = content.addComponent<engine::UiRect>();
  // Rows are 900 wide, so a row centred in this content keeps 10 free on either side.
  rect.size = {920, 1130};
  list.SR->content = &content;
  // The scroll view and the list must point to the same object: one scrolls it and the other puts
  // the rows in it.
  list.SR_Content_Manager = &content;
  list.Content_Block_Template = kRankRowTemplate;
  list.Loadingtxt = &ui::text(app, panel, "Loading", "Loading...", Place{{0.5f, 0.5f}, {}, {600, 100}}, 52);
}

// Call this after the areas have been placed, because each highlight is worked out once from where
// its area is now. An entry may be null.
void addTutorial(engine::App& app, GameObject& mc, const std::array<GameObject*, 9>& areas) {
  // Under the top bar, over the avatar: it hides none of the areas it explains, and
  // the ad banner at the foot of the screen does not hide it.
  GameObject& root = ui::panel(app, mc, "Tutorial", Place{{0.5f, 1}, {0, -300}, {1040, 180}}, ui::colours::kCard);
  auto& tutorial = root.addComponent<Tutorial>();
  tutorial.DisplayTxt = &ui::text(app, root, "Text", "", Place{{0.5f, 0.5f}, {-130, 0}, {760, 170}}, 32);
  tutorial.NextBtn = &ui::button(app, root, "Next", "Next", Place{{1, 0.5f}, {-110, 40}, {190, 80}});
  tutorial.BackBtn = &ui::button(app, root, "Back", "Back", Place{{1, 0.5f}, {-110, -50}, {190, 80}});
  for (size_t i = 0; i < areas.size(); ++i) {
    // The skipped entry keeps its index, so the marks after it still match their areas; its own
    // place in Tuts is not set.
    if (!areas[i]) continue;
    // The highlight frames the area it explains, kept on the canvas: four edges round it,
    // its inside clear.
    const auto* target = areas[i]->getComponent<engine::UiRect>();
    engine::UiRect::Rect r = target ? target->screenRect() : engine::UiRect::Rect{440, 860, 200, 200};
    constexpr float kPad = 16;
    // The area grows by 16 on each side and is then cut to the canvas. One at x 30, y 180, sized
    // 240 by 120, gives corners (14, 164) and (286, 316) and a mark of 272 by 152. A left edge at
    // 0 would give -16 and is held at 0.
    const float x0 = std::max(0.f, r.x - kPad), y0 = std::max(0.f, r.y - kPad);
    const float x1 = std::min(engine::Canvas::kWidth, r.x + r.w + kPad), y1 = std::min(engine::Canvas::kHeight, r.y + r.h + kPad);
    const engine::Vec2 size{x1 - x0, y1 - y0};
    // The mark is a child of the canvas and not of the tutorial's panel, because its place is in
    // canvas coordinates from the lower left corner. Hiding the panel therefore does not hide the
    // mark.
    GameObject& mark = ui::box(app, mc, "TutorialMark" + std::to_string(i + 1),
                               Place{{0, 0}, {(x0 + x1) / 2, (y0 + y1) / 2}, size}, {0, 0, 0, 0});
    constexpr float kEdge = 10;
    // Each strip is moved inwards by half its thickness, 5, so that its outer side lies on the
    // border of the mark and the frame does not reach past the canvas.
    const Place edges[4] = {{{0.5f, 1}, {0, -kEdge / 2}, {size.x, kEdge}},
                            {{0.5f, 0}, {0, kEdge / 2}, {size.x, kEdge}},
                            {{0, 0.5f}, {kEdge / 2, 0}, {kEdge, size.y}},
                            {{1, 0.5f}, {-kEdge / 2, 0}, {kEdge, size.y}}};
    const char* edgeNames[4] = {"Top", "Bottom", "Left", "Right"};
    for (int e = 0; e < 4; ++e) ui::box(app, mark, edgeNames[e], edges[e], kFrame);
    // Every highlight starts hidden; the tutorial reaches it through Tuts under the index of its
    // area.
    mark.setActive(false);
    tutorial.Tuts[i] = &mark;
  }
}

}  // namespace duelrun::content
