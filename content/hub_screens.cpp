#include "content/hub_screens.h"

#include "content/characters.h"
#include "content/clips.h"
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

constexpr engine::Colour kGold{1, 0.82f, 0.2f, 1};

// A notice strip under the main canvas with one line of text.
GameObject& notice(engine::App& app, const char* name, const char* line) {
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
  app.templates().add(kRankRowTemplate, [](engine::App& a) -> GameObject& {
    GameObject& row = a.createObject("RankRow");
    auto& rect = row.addComponent<engine::UiRect>();
    rect.size = {900, 110};
    row.addComponent<engine::Image>().colour = ui::colours::kCard;
    ui::text(a, row, "Position", "", Place{{0, 0.5f}, {70, 0}, {110, 100}}, 48, kGold);
    ui::text(a, row, "Name", "", Place{{0.5f, 0.5f}, {-60, 0}, {420, 100}}, 46);
    ui::text(a, row, "Rank", "", Place{{1, 0.5f}, {-150, 0}, {280, 100}}, 40, ui::colours::kAccent);
    for (const char* crown : {"Crown_1", "Crown_2", "Crown_3", "King"})
      ui::text(a, row, crown, crown[0] == 'K' ? "K" : "^", Place{{0, 0.5f}, {150, 0}, {60, 60}}, 44, kGold)
          .gameObject()
          .setActive(false);
    return row;
  });
  app.templates().add(kCopyIdNoticeTemplate, [](engine::App& a) -> GameObject& {
    GameObject& n = notice(a, "CopyIdNotice", "Your ID was copied");
    n.addComponent<LinkCopySRC>().MYlifeSpan = 1;
    return n;
  });
  app.templates().add(kShareNoticeTemplate, [](engine::App& a) -> GameObject& {
    GameObject& n = notice(a, "ShareNotice", "");
    a.destroy(&n, 2.0);
    return n;
  });
}

void fillCharacterPanel(engine::App& app, GameObject& panel, MultiplayerUI& hub) {
  auto& screen = panel.addComponent<Chr_Selection_UI>();
  screen.BTMM = hub.CharacterSelectionExitBtn;
  screen.Character_Name = &ui::text(app, panel, "CharacterName", "", Place{{0.5f, 1}, {0, -240}, {800, 110}}, 68, kGold);
  for (int i = 0; i < 5; ++i) {
    GameObject& figure = ui::box(app, panel, Chr_Selection_UI::kNames[i], Place{{0.5f, 0.5f}, {0, 150}, {420, 620}},
                                 kCharacterLooks[i].colour);
    figure.setActive(i == 0);
    screen.Characters[static_cast<size_t>(i)] = &figure;
  }
  screen.Left = &ui::button(app, panel, "Left", "<", Place{{0, 0.5f}, {120, 150}, {150, 150}});
  screen.Right = &ui::button(app, panel, "Right", ">", Place{{1, 0.5f}, {-120, 150}, {150, 150}});
  screen.SelectBtn = &ui::button(app, panel, "Select", "Select", Place{{0.5f, 0}, {-210, 330}, {380, 130}});
  screen.Unlock = &ui::button(app, panel, "Unlock", "Unlock", Place{{0.5f, 0}, {210, 330}, {380, 130}});
  screen.CoinVal = &ui::text(app, panel, "Coins", "0", Place{{1, 1}, {-160, -100}, {260, 90}}, 48, kGold);

  GameObject& dialog = ui::panel(app, panel, "UnlockPanel", Place{{0.5f, 0.5f}, {0, 100}, {800, 600}});
  ui::text(app, dialog, "Question", "Unlock for", Place{{0.5f, 1}, {0, -110}, {700, 100}}, 60);
  screen.UnlockCoinVal = &ui::text(app, dialog, "Price", "0", Place{{0.5f, 0.5f}, {0, 30}, {600, 130}}, 96, kGold);
  screen.ConfirmPurchaseBtn = &ui::button(app, dialog, "Confirm", "Unlock", Place{{0.5f, 0}, {-180, 110}, {320, 130}});
  screen.exit_unlock_Panel = &ui::button(app, dialog, "Cancel", "Cancel", Place{{0.5f, 0}, {180, 110}, {320, 130}});
  dialog.setActive(false);
  screen.UnlockPanel = &dialog;
  screen.ChangeCharacter = clips::click();
  screen.ChangeCharacterError = clips::error();
  screen.SelectSFX = clips::click();
  screen.UnlockCharacterSFX = clips::coins();
  screen.ErrorPurchased = clips::error();
}

void fillRankingPanel(engine::App& app, GameObject& panel) {
  auto& list = panel.addComponent<DynamicScroll_Sample>();
  GameObject& area = ui::box(app, panel, "Scroll", Place{{0.5f, 0.5f}, {0, 20}, {940, 1150}}, {0, 0, 0, 0.2f});
  list.SR = &area.addComponent<engine::ScrollView>();
  GameObject& content = app.createObject("Content", &area);
  auto& rect = content.addComponent<engine::UiRect>();
  rect.size = {920, 1130};
  list.SR->content = &content;
  list.SR_Content_Manager = &content;
  list.Content_Block_Template = kRankRowTemplate;
  list.Loadingtxt = &ui::text(app, panel, "Loading", "Loading...", Place{{0.5f, 0.5f}, {}, {600, 100}}, 52);
}

void addTutorial(engine::App& app, GameObject& mc, const std::array<GameObject*, 9>& areas) {
  // Under the top bar, over the avatar: it hides none of the areas it explains, and
  // the ad banner at the foot of the screen does not hide it.
  GameObject& root = ui::panel(app, mc, "Tutorial", Place{{0.5f, 1}, {0, -300}, {1040, 180}}, ui::colours::kCard);
  auto& tutorial = root.addComponent<Tutorial>();
  tutorial.DisplayTxt = &ui::text(app, root, "Text", "", Place{{0.5f, 0.5f}, {-130, 0}, {760, 170}}, 32);
  tutorial.NextBtn = &ui::button(app, root, "Next", "Next", Place{{1, 0.5f}, {-110, 40}, {190, 80}});
  tutorial.BackBtn = &ui::button(app, root, "Back", "Back", Place{{1, 0.5f}, {-110, -50}, {190, 80}});
  for (size_t i = 0; i < areas.size(); ++i) {
    if (!areas[i]) continue;
    const auto* target = areas[i]->getComponent<engine::UiRect>();
    // The highlight frames the area it explains.
    GameObject& mark = ui::box(app, mc, "TutorialMark" + std::to_string(i + 1),
                               Place{target ? target->anchor : engine::Vec2{0.5f, 0.5f},
                                     target ? target->offset : engine::Vec2{},
                                     target ? engine::Vec2{target->size.x + 30, target->size.y + 30} : engine::Vec2{200, 200}},
                               {1, 0.9f, 0.3f, 0.35f});
    mark.setActive(false);
    tutorial.Tuts[i] = &mark;
  }
}

}  // namespace duelrun::content
