/*
 * Builds the two quick-match panels under the menu canvas, one for the search and one that sets
 * both players side by side, and hands their parts to the hub. The hub's fields end up pointing at
 * the texts, button and figures made here, so it can fill and switch them later. Both panels and
 * every figure start switched off. The hub's own quick-match button must be set before the call,
 * because its click handler is attached at the end.
 */
#include "content/quick_match_panels.h"

#include <string>

#include "content/characters.h"
#include "content/clips.h"
#include "content/screen_widgets.h"
#include "content/ui_builder.h"
#include "menus/hub.h"

namespace duelrun::content {

using engine::GameObject;
using ui::Place;

namespace {

// One figure per character, stacked in one place; the hub shows one at a time.
void figures(engine::App& app, GameObject& parent, std::array<engine::Ref<GameObject>, 5>* into, Place place) {
  // The look table and the array count from 0 but figureSprite counts characters from 1, so slot 0
  // holds character 1 and slot 4 holds character 5.
  for (int i = 0; i < 5; ++i) {
    const CharacterLook& look = kCharacterLooks[i];
    GameObject& figure = ui::box(app, parent, look.name, place, {1, 1, 1, 1});
    figure.getComponent<engine::Image>()->sprite = figureSprite(i + 1);
    ui::text(app, figure, "Name", look.name, Place{{0.5f, 0}, {0, 20}, {260, 60}}, 40, look.colour);
    figure.setActive(false);
    // With a null `into` the figures can be reached only as children of `parent`, as in the
    // find-match panel.
    if (into) (*into)[static_cast<size_t>(i)] = &figure;
  }
}

}  // namespace

void addQuickMatchPanels(engine::App& app, GameObject& mc, MultiplayerUI& hub) {
  // The find-match panel: a character picture, a moving search mark, the status or search
  // time (the panel's only words under its title), and Stop.
  GameObject& find = ui::panel(app, mc, "FindMatchPanel", Place{{0.5f, 0.5f}, {}, {1000, 1200}});
  ui::text(app, find, "Title", "Quick Match", Place{{0.5f, 1}, {0, -100}, {900, 120}}, 72);
  GameObject& pictures = ui::box(app, find, "Characters", Place{{0.5f, 0.5f}, {0, 150}, {320, 320}}, {0, 0, 0, 0});
  figures(app, pictures, nullptr, Place{{0.5f, 0.5f}, {}, {300, 300}});
  ui::icon(app, find, "SearchIndicator", "search", Place{{0.5f, 0.5f}, {0, -200}, {100, 100}}, ui::colours::kAccent)
      .addComponent<WaitIndicator>();
  hub.FindingTimerText = &ui::text(app, find, "FindingTimerText", "", Place{{0.5f, 0.5f}, {0, -310}, {900, 110}}, 60);
  hub.StopFindMatch = &ui::button(app, find, "StopFindMatch", "Stop", Place{{0.5f, 0}, {0, 120}, {420, 130}});
  hub.StopFindMatch->interactable = false;  // usable once a room exists
  hub.StopFindMatch->onClick.add(hub, &MultiplayerUI::CFM);
  find.setActive(false);
  hub.FindMatchPanel = &find;

  // The pre-game panel: both players with name, rank and character, and the countdown.
  GameObject& pre = ui::panel(app, mc, "PreGamePanel", Place{{0.5f, 0.5f}, {}, {1040, 1500}});
  ui::text(app, pre, "Versus", "VS", Place{{0.5f, 0.5f}, {0, 150}, {200, 120}}, 80, ui::colours::kButton);
  GameObject& mine = ui::box(app, pre, "Mine", Place{{0.5f, 0.5f}, {-260, 150}, {440, 800}}, ui::colours::kCard);
  // The two offsets put the cards 520 pixels apart; at a width of 440 each that leaves an 80 pixel
  // gap between them.
  GameObject& theirs = ui::box(app, pre, "Theirs", Place{{0.5f, 0.5f}, {260, 150}, {440, 800}}, ui::colours::kCard);
  hub.MYPlayerName = &ui::text(app, mine, "MYPlayerName", "", Place{{0.5f, 1}, {0, -70}, {420, 90}}, 48);
  hub.OtherPlayerName = &ui::text(app, theirs, "OtherPlayerName", "", Place{{0.5f, 1}, {0, -70}, {420, 90}}, 48);
  hub.MYPR = &ui::text(app, mine, "MYPR", "", Place{{0.5f, 0}, {0, 70}, {420, 80}}, 44);
  hub.OtherPR = &ui::text(app, theirs, "OtherPR", "", Place{{0.5f, 0}, {0, 70}, {420, 80}}, 44);
  // Each side gets its own five figures, so both players can show the same character at once.
  figures(app, mine, &hub.Characters, Place{{0.5f, 0.5f}, {}, {340, 480}});
  figures(app, theirs, &hub.OtherPlayerCharacters, Place{{0.5f, 0.5f}, {}, {340, 480}});
  hub.WaitingTimerTxt = &ui::text(app, pre, "WaitingTimerTxt", "", Place{{0.5f, 0}, {0, 220}, {600, 120}}, 72);
  pre.setActive(false);
  hub.PreGamePanel = &pre;

  // Created without a parent, so switching the pre-game panel off does not switch this object off
  // with it.
  GameObject& vs = app.createObject("VSSFX");
  vs.addComponent<engine::AudioSource>();
  hub.VSSFX = &vs;
  hub.Pregameending_Sfx = clips::pregameEnding();

  hub.Quickmatch_btn->onClick.add(hub, &MultiplayerUI::QuickMatch);
}

}  // namespace duelrun::content
