/*
 * Builds the canvas and, beside it, the object whose IngameUIManager runs the screen. Widgets are
 * created under the canvas, and those the manager needs are stored in its fields, while button
 * clicks are bound straight to its methods. The pause, settings, reward and end panels are filled
 * first, then switched off and handed over, so a new run starts with none of them showing. The
 * score cards are made by one helper that serves both the reward and the end panel.
 */
#include "content/endless_interface.h"

#include "content/clips.h"
#include "content/star_row.h"
#include "content/ui_builder.h"
#include "net/match_manager.h"
#include "runner/endless_interface.h"
#include "runner/run_summary.h"

namespace duelrun::content {

using ui::Place;

namespace {

// Three cards side by side, a label over a value each: the run's score, distance and best.
constexpr engine::Colour kLabel = ui::colours::kLabel;

// Adds a transparent row with its own RunSummary component, so the reward panel and the end panel
// each hold separate text references. The column table pairs a caption with a pointer to the
// member that receives the value text; a fourth figure would need a new member, a table entry, and
// changes to the divisor and the loop bound.
void runSummary(engine::App& app, engine::GameObject& parent, Place place) {
  engine::GameObject& row = ui::box(app, parent, "RunSummary", place, {0, 0, 0, 0});
  auto& summary = row.addComponent<RunSummary>();
  struct Column {
    const char* name;
    const char* label;
    engine::Ref<engine::Text> RunSummary::*value;
  } columns[] = {{"Score", "Score", &RunSummary::ScoreValue},
                 {"Distance", "Distance", &RunSummary::DistanceValue},
                 {"Best", "Best", &RunSummary::BestValue}};
  // With the 800-wide rows used below, a column is about 267 wide. The cards sit at -267, 0 and
  // 267 and are 20 narrower than a column, which leaves a gap of 20 between neighbours.
  const float width = place.size.x / 3;
  for (int i = 0; i < 3; ++i) {
    engine::GameObject& card = ui::box(app, row, columns[i].name,
                                       Place{{0.5f, 0.5f}, {(static_cast<float>(i) - 1) * width, 0}, {width - 20, place.size.y}},
                                       ui::colours::kCard);
    ui::text(app, card, "Label", columns[i].label, Place{{0.5f, 1}, {0, -50}, {width - 40, 70}}, 40, kLabel);
    summary.*(columns[i].value) = &ui::text(app, card, "Value", "0", Place{{0.5f, 0}, {0, 70}, {width - 40, 100}}, 64);
  }
}

}  // namespace

void buildEndlessInterface(engine::App& app) {
  engine::GameObject& mc = ui::canvas(app, "MC", "MC");
  engine::GameObject& holder = app.createObject("IngameUI");
  holder.setTag("IGUI");
  holder.addComponent<engine::AudioSource>();
  auto& screen = holder.addComponent<IngameUIManager>();
  screen.Click = clips::click();
  screen.Close = clips::close();
  screen.CoinsSFX = clips::coins();
  // The lookup runs when the callback is called, not while the scene is built, and nothing happens
  // if no object tagged "PNM" carries a NetworkManager. The lambda keeps a reference to app, so
  // app must outlive this screen.
  screen.LeftForHub = [&app] {
    if (auto* nm = app.findComponentWithTag<NetworkManager>("PNM")) nm->GameFinishedOnce = true;
  };

  screen.Score = &ui::text(app, mc, "Score", "0", Place{{0.5f, 1}, {0, -120}, {600, 130}}, 96);
  // Pause and settings are both bound to the manager and stored in it; the settings method is
  // bound again inside the pause menu, so that screen can be opened from either place.
  engine::Button& pause = ui::iconButton(app, mc, "PauseBtn", "pause", Place{{0, 1}, {110, -110}, {150, 150}});
  pause.onClick.add(screen, &IngameUIManager::Pause);
  screen.PauseBtn = &pause;
  engine::Button& settings = ui::iconButton(app, mc, "SettingBtn", "gear", Place{{1, 1}, {-110, -110}, {150, 150}});
  settings.onClick.add(screen, &IngameUIManager::SettingTurnON);
  screen.SettingBtn = &settings;

  engine::Slider& stamina = ui::slider(app, mc, "StaminaBar", Place{{0.5f, 0}, {0, ui::kStaminaBarY}, {600, 48}}, 0, 1);
  stamina.gameObject().setTag("MyStamina");
  // The bar runs from 0 to 1 and starts full, set without notifying so that no change handler runs
  // during the build.
  stamina.setValueWithoutNotify(1);

  // Pause.
  engine::GameObject& pauseMenu = ui::panel(app, mc, "PauseMenu", Place{{0.5f, 0.5f}, {}, {800, 900}});
  ui::text(app, pauseMenu, "Title", "Paused", Place{{0.5f, 1}, {0, -110}, {700, 120}}, 80);
  ui::button(app, pauseMenu, "Resume", "Resume", Place{{0.5f, 0.5f}, {0, 140}, {520, 140}})
      .onClick.add(screen, &IngameUIManager::Resume);
  ui::button(app, pauseMenu, "Settings", "Settings", Place{{0.5f, 0.5f}, {0, -40}, {520, 140}})
      .onClick.add(screen, &IngameUIManager::SettingTurnON);
  ui::button(app, pauseMenu, "MainMenu", "Main menu", Place{{0.5f, 0.5f}, {0, -220}, {520, 140}})
      .onClick.add(screen, &IngameUIManager::ExitToMainMenu);
  pauseMenu.setActive(false);
  screen.PauseMenu = &pauseMenu;

  // Settings: both volume levels in decibels, -80 (silent) to 0 (full).
  engine::GameObject& settingMenu = ui::panel(app, mc, "SettingMenu", Place{{0.5f, 0.5f}, {}, {860, 900}});
  ui::text(app, settingMenu, "Title", "Settings", Place{{0.5f, 1}, {0, -110}, {700, 120}}, 80);
  ui::text(app, settingMenu, "MusicLabel", "Music", Place{{0.5f, 0.5f}, {0, 200}, {600, 80}});
  screen.MasterVol = &ui::slider(app, settingMenu, "MasterVol", Place{{0.5f, 0.5f}, {0, 110}, {640, 60}}, -80, 0);
  ui::text(app, settingMenu, "EffectsLabel", "Effects", Place{{0.5f, 0.5f}, {0, -10}, {600, 80}});
  screen.SfxVol = &ui::slider(app, settingMenu, "SfxVol", Place{{0.5f, 0.5f}, {0, -100}, {640, 60}}, -80, 0);
  // Only the reference is stored; this function binds no click to the button, unlike those in the
  // pause menu.
  screen.SettingExit_Btn = &ui::button(app, settingMenu, "Close", "Close", Place{{0.5f, 0}, {0, 130}, {420, 130}});
  settingMenu.setActive(false);
  screen.SettingMenu = &settingMenu;

  // Reward: "Panel/Normal/Coins/CoinsValue" holds the coins earned; the run's numbers sit below.
  engine::GameObject& reward = ui::panel(app, mc, "RewardPanel", Place{{0.5f, 0.5f}, {}, {900, 1300}});
  // These boxes are nested to give the path named above, so renaming one or putting a box between
  // them breaks that path. The summary row hangs on the outer panel instead and stays out of it.
  engine::GameObject& inner = ui::box(app, reward, "Panel", Place{{0.5f, 0.5f}, {0, 200}, {800, 600}}, ui::colours::kCard);
  runSummary(app, reward, Place{{0.5f, 0.5f}, {0, -250}, {800, 220}});
  engine::GameObject& normal = ui::box(app, inner, "Normal", Place{{0.5f, 0.5f}, {}, {760, 560}}, ui::colours::kCard);
  ui::text(app, normal, "Title", "Coins earned", Place{{0.5f, 1}, {0, -80}, {700, 100}}, 64);
  engine::GameObject& coins = ui::box(app, normal, "Coins", Place{{0.5f, 0.5f}, {0, -20}, {500, 160}}, ui::colours::kCard);
  ui::icon(app, coins, "CoinIcon", "coin", Place{{0, 0.5f}, {70, 0}, {110, 110}}, ui::colours::kGold);
  ui::text(app, coins, "CoinsValue", "0", Place{{0.5f, 0.5f}, {50, 0}, {380, 150}}, 110, ui::colours::kButton);
  // Each star earned lights over its empty outline.
  auto starPlace = [](int i) { return Place{{0.5f, 0}, {static_cast<float>(i - 1) * 170, 90}, {110, 110}}; };
  // The outlines stand at x -170, 0 and 170, 90 above the foot of the box. They are children of
  // "Normal", not of "Stars", so they stay visible whatever happens to the stars.
  for (int i = 0; i < 3; ++i)
    ui::icon(app, normal, "StarSlot" + std::to_string(i + 1), "star_empty", starPlace(i), kLabel);
  // This box is centred on the same point as the row of outlines. A star placed inside it
  // therefore needs only the x of its slot and a y of 0 to cover the outline exactly; moving the
  // box means changing starPlace by the same amount.
  engine::GameObject& stars = ui::box(app, normal, "Stars", Place{{0.5f, 0}, {0, 90}, {540, 120}}, {0, 0, 0, 0});
  stars.addComponent<engine::Animator>();
  stars.addComponent<StarRow>();
  for (int i = 0; i < 3; ++i) {
    const Place at = starPlace(i);
    // Each star is hidden on its own, so one, two or three can be shown while the parent box stays
    // active.
    ui::icon(app, stars, "Star" + std::to_string(i + 1), "star", Place{{0.5f, 0.5f}, {at.offset.x, 0}, at.size},
             ui::colours::kGold)
        .setActive(false);
  }
  screen.Stars = &stars;
  ui::button(app, reward, "OK", "OK", Place{{0.5f, 0}, {0, 120}, {400, 140}}).onClick.add(screen, &IngameUIManager::RewardOK);
  reward.setActive(false);
  screen.RewardPanel = &reward;

  // The end of the run.
  engine::GameObject& end = ui::panel(app, mc, "GameOverEndlesspanel", Place{{0.5f, 0.5f}, {}, {860, 1000}});
  ui::text(app, end, "Title", "Run over", Place{{0.5f, 1}, {0, -110}, {700, 120}}, 80);
  // The same cards hang from the top edge here, where the reward panel measures them from its
  // centre.
  runSummary(app, end, Place{{0.5f, 1}, {0, -330}, {800, 220}});
  ui::button(app, end, "Restart", "Restart", Place{{0.5f, 0.5f}, {0, -60}, {520, 140}})
      .onClick.add(screen, &IngameUIManager::Restart);
  ui::button(app, end, "MainMenu", "Main menu", Place{{0.5f, 0.5f}, {0, -250}, {520, 140}})
      .onClick.add(screen, &IngameUIManager::ExitToMainMenu);
  end.setActive(false);
  screen.GameOverEndlesspanel = &end;
}

}  // namespace duelrun::content
