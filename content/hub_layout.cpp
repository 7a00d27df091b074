/*
 * Lays out the whole hub on one canvas and ties it to a single MultiplayerUI component on a
 * separate object. Widgets are made in order: top bar, avatars, main buttons, the numbered sheets,
 * the consent panel, then the quick-match panels and the tutorial; their references go into the
 * hub's fields as they are made. Later steps read fields set by earlier ones, as the share button,
 * the friends screen and the tutorial do, so the order matters. All of it happens inside one batch
 * that closes on the last line.
 */
#include "content/hub_layout.h"

#include "content/characters.h"
#include "content/clips.h"
#include "content/friends_screen.h"
#include "content/hub_screens.h"
#include "content/quick_match_panels.h"
#include "content/screen_widgets.h"
#include "content/ui_builder.h"
#include "menus/hub.h"
#include "menus/share_and_copy.h"

namespace duelrun::content {

using engine::GameObject;
using ui::Place;

namespace {


// A panel covering the middle of the screen with a title and a close button at its foot.
GameObject& sheet(engine::App& app, GameObject& mc, const char* name, const char* title, engine::Ref<engine::Button>& close,
                  const char* closeName = "Close") {
  GameObject& p = ui::panel(app, mc, name, Place{{0.5f, 0.5f}, {0, 0}, {1000, 1500}});
  ui::text(app, p, "Title", title, Place{{0.5f, 1}, {0, -100}, {900, 120}}, 72);
  // The close button is written into the hub field passed by the caller, which is how each sheet
  // gets its own. No click is bound here, and all the calls below keep the default child name
  // "Close".
  close = &ui::button(app, p, closeName, "Close", Place{{0.5f, 0}, {0, 110}, {420, 130}});
  return p;
}

// Adds a caption and an empty value text on one line and returns only the value, since the caption
// never changes. The caption's object name is the value's name plus "Label", so "PPID" gives
// "PPIDLabel". The caption ends 10 left of centre and the value box starts at the centre, so the
// two do not touch.
engine::Ref<engine::Text> field(engine::App& app, GameObject& parent, const char* name, const char* label, float y) {
  ui::text(app, parent, std::string(name) + "Label", label, Place{{0.5f, 0.5f}, {-220, y}, {420, 80}}, 44, ui::colours::kAccent);
  return &ui::text(app, parent, name, "", Place{{0.5f, 0.5f}, {230, y}, {460, 80}}, 44);
}

}  // namespace

void buildHubLayout(engine::App& app) {
  GameObject& mc = ui::canvas(app, "MC", "MC");
  GameObject& holder = app.createObject("MultiplayerUI");
  holder.setTag("PNMUI");
  holder.addComponent<engine::AudioSource>();
  app.beginBatch();  // the hub wakes once every field below is set
  auto& hub = holder.addComponent<MultiplayerUI>();
  hub.ButtonSfx_01 = clips::click();
  hub.ButtonSfx_02 = clips::close();
  hub.ButtonSfx_05 = clips::error();

  // Top bar: name, then the best score and the coins, each under its label beside its icon.
  GameObject& bar = ui::box(app, mc, "TopBar", Place{{0.5f, 1}, {0, -90}, {1080, 180}}, ui::colours::kPanel);
  hub.Player_name_text = &ui::text(app, bar, "PlayerName", "", Place{{0, 0.5f}, {220, 0}, {400, 100}}, 52);
  ui::icon(app, bar, "BestIcon", "trophy", Place{{0.5f, 0.5f}, {-20, 0}, {80, 80}}, ui::colours::kAccent);
  ui::text(app, bar, "BestLabel", "Best", Place{{0.5f, 0.5f}, {120, 40}, {200, 50}}, 32, ui::colours::kLabel);
  // The hub field speaks of rank, but this text stands under the "Best" caption beside the trophy.
  // The profile sheet has its own text, PR, for the figure captioned "Rank".
  hub.Player_rank_text =
      &ui::text(app, bar, "HighScore", "0", Place{{0.5f, 0.5f}, {120, -20}, {200, 80}}, 52, ui::colours::kAccent);
  ui::icon(app, bar, "CoinIcon", "coin", Place{{1, 0.5f}, {-280, 0}, {80, 80}}, ui::colours::kGold);
  ui::text(app, bar, "CoinsLabel", "Coins", Place{{1, 0.5f}, {-130, 40}, {220, 50}}, 32, ui::colours::kLabel);
  hub.Coins_value_text = &ui::text(app, bar, "Coins", "0", Place{{1, 0.5f}, {-130, -20}, {220, 80}}, 52, ui::colours::kButton);

  // The selected character's avatar: its figure over its name.
  GameObject& avatars = ui::box(app, mc, "Avatars", Place{{0.5f, 1}, {0, -420}, {360, 360}}, ui::colours::kCard);
  // The look table and ProfilePics count from 0, while figureSprite takes the character number
  // from 1. For i = 2 that gives Kai, sprite 3 and ProfilePics[2]. The five pictures are stacked
  // in the same spot, and none is hidden here.
  for (int i = 0; i < 5; ++i) {
    const CharacterLook& look = kCharacterLooks[i];
    GameObject& pic = ui::box(app, avatars, look.name, Place{{0.5f, 0.5f}, {0, 20}, {300, 300}}, {1, 1, 1, 1});
    pic.getComponent<engine::Image>()->sprite = figureSprite(i + 1);
    ui::text(app, pic, "Name", look.name, Place{{0.5f, 0}, {0, -10}, {280, 60}}, 40, look.colour);
    hub.ProfilePics[static_cast<size_t>(i)] = &pic;
  }

  // The hub buttons; the bottom row stays clear of the ad banner (its lowest 170).
  struct HubButton {
    // A pointer to the hub member that will hold the button, so one loop can create the buttons
    // and fill the right fields.
    engine::Ref<engine::Button> MultiplayerUI::*field;
    const char* name;
    const char* caption;
    Place place;
  };
  // In the bottom row the centres are at 240 and the height is 120, so the lower edge is at 180,
  // 10 above the banner. The rows over it span 320 to 460 and 480 to 620, leaving 20 between rows;
  // making one taller eats into that gap.
  const HubButton buttons[] = {
      {&MultiplayerUI::Endless_btn, "Endless", "Endless", {{0.5f, 0.5f}, {0, 160}, {700, 150}}},
      {&MultiplayerUI::Quickmatch_btn, "QuickMatch", "Quick Match", {{0.5f, 0.5f}, {0, -10}, {700, 150}}},
      {&MultiplayerUI::play_with_friend_btn, "PlayWithFriend", "Play with friend", {{0.5f, 0.5f}, {0, -180}, {700, 150}}},
      {&MultiplayerUI::Character_selection_btn, "Characters", "Characters", {{0.5f, 0}, {-270, 550}, {500, 140}}},
      {&MultiplayerUI::Globalrank_btn, "Ranking", "Ranking", {{0.5f, 0}, {270, 550}, {500, 140}}},
      {&MultiplayerUI::Profile_btn, "Profile", "Profile", {{0.5f, 0}, {-270, 390}, {500, 140}}},
      {&MultiplayerUI::Add_friend_btn, "AddFriend", "Add friend", {{0.5f, 0}, {270, 390}, {500, 140}}},
      {&MultiplayerUI::Setting_btn, "Settings", "Settings", {{0, 0}, {150, 240}, {240, 120}}},
      {&MultiplayerUI::ShareApplication, "Share", "Share", {{0.5f, 0}, {0, 240}, {240, 120}}},
      {&MultiplayerUI::Exit_btn, "Exit", "Exit", {{1, 0}, {-150, 240}, {240, 120}}},
  };
  // The loop only creates and stores the buttons. Of these ten, just the share button gets a click
  // bound in this function, further down.
  for (const HubButton& b : buttons) hub.*(b.field) = &ui::button(app, mc, b.name, b.caption, b.place);
  engine::Button& copyId = ui::button(app, mc, "CopyID", "Copy ID", Place{{1, 1}, {-170, -270}, {300, 100}}, ui::colours::kCard);
  copyId.gameObject().setTag("CopyID");
  // Unlike the buttons in the table, this one has no hub field: it is bound to the hub method at
  // once and can be found later by its tag.
  copyId.onClick.add(hub, &MultiplayerUI::CopyIDFunx);
  hub.Copy_ID_OBJECT = kCopyIdNoticeTemplate;
  // The share component sits on the share button's own object, so this must come after the loop
  // that sets hub.ShareApplication.
  auto& share = hub.ShareApplication->gameObject().addComponent<share_button>();
  share.Copy_Notice_Template = kShareNoticeTemplate;
  hub.ShareApplication->onClick.add(share, &share_button::OnAndroidTextSharingClick);

  // Panel 1: character selection (its screen fills it).
  GameObject& characters = sheet(app, mc, "MMCharacterSelectionPanel", "Characters", hub.CharacterSelectionExitBtn);
  // The sheet is filled while still active and switched off afterwards; the ranking and friends
  // sheets follow the same order.
  fillCharacterPanel(app, characters, hub);
  characters.setActive(false);
  hub.MMCharacterSelectionPanel = &characters;

  // Panel 2: add friend, with its result box.
  GameObject& add = sheet(app, mc, "MMAddfriendPanel", "Add friend", hub.AddFriend_Exit_Btn);
  ui::text(app, add, "Hint", "A friend's ID or name", Place{{0.5f, 0.5f}, {0, 330}, {900, 80}}, 44, ui::colours::kAccent);
  hub.Friend_Id_Text = &ui::input(app, add, "FriendId", Place{{0.5f, 0.5f}, {0, 200}, {800, 130}}, 16);
  hub.Add_Btn = &ui::button(app, add, "Send", "Send", Place{{0.5f, 0.5f}, {0, 20}, {420, 130}});
  // The result box has its own active state. It is switched off separately from the sheet, so
  // opening the sheet shows the input alone until the box is turned on.
  GameObject& response = ui::box(app, add, "Response", Place{{0.5f, 0.5f}, {0, -260}, {860, 360}}, ui::colours::kCard);
  hub.ResponseMsg_Txt = &ui::text(app, response, "Message", "", Place{{0.5f, 0.5f}, {0, 60}, {800, 140}}, 48);
  hub.Response_Ok_Btn = &ui::button(app, response, "OK", "OK", Place{{0.5f, 0}, {0, 80}, {300, 110}});
  response.setActive(false);
  hub.Response = &response;
  add.setActive(false);
  hub.MMAddfriendPanel = &add;

  // Panel 3: global rank (its list fills it).
  GameObject& rank = sheet(app, mc, "MMGlobalRankPanel", "Global rank", hub.ExitGR);
  // The list gets no hub argument, so the hub's only links to this sheet are its exit button and
  // the panel itself.
  fillRankingPanel(app, rank);
  rank.setActive(false);
  hub.MMGlobalRankPanel = &rank;

  // Panel 4: profile.
  GameObject& profile = sheet(app, mc, "MMPlayerprofilePanel", "Profile", hub.ExitPlayerProfile);
  struct Row {
    engine::Ref<engine::Text> MultiplayerUI::*field;
    const char* name;
    const char* label;
  };
  // The table's order is the order on screen from top to bottom. As with the main buttons, a new
  // line needs a hub member and one entry here.
  const Row rows[] = {{&MultiplayerUI::PPName, "PPName", "Name"},        {&MultiplayerUI::PPID, "PPID", "ID"},
                      {&MultiplayerUI::PPPosition, "PPPosition", "Position"},
                      {&MultiplayerUI::TotalCoins, "TotalCoins", "Coins"}, {&MultiplayerUI::Highscore, "Highscore", "High score"},
                      {&MultiplayerUI::PR, "PR", "Rank"},                {&MultiplayerUI::Racewon, "Racewon", "Races won"},
                      {&MultiplayerUI::loses, "loses", "Races lost"},    {&MultiplayerUI::TotalMatches, "TotalMatches", "Races"},
                      {&MultiplayerUI::Percentage, "Percentage", "Won"}};
  // Ten rows, 90 apart, run from 500 down to -310 and leave y at -400, which puts the ratio slider
  // at -420. Its place follows the row count by itself. The close button's top edge is at -575, so
  // there is room for one more row but not for two.
  float y = 500;
  for (const Row& r : rows) {
    hub.*(r.field) = field(app, profile, r.name, r.label, y);
    y -= 90;
  }
  hub.WinLoss_Ratio = &ui::slider(app, profile, "WinLoss_Ratio", Place{{0.5f, 0.5f}, {0, y - 20}, {800, 50}}, 0, 1);
  profile.setActive(false);
  hub.MMPlayerprofilePanel = &profile;

  // Panel 5: play with friend (the friends screen fills it).
  GameObject& friends = sheet(app, mc, "MMPlaywithFriendPanel", "Friends", hub.Close_friendlist_btn);
  // Both tabs must exist before fillFriendsPanel runs, as it copies their references, along with
  // the close button that the sheet call has just set. Moving that call up would hand the friends
  // screen empty references.
  hub.Friend_btn = &ui::button(app, friends, "FriendsTab", "Friends", Place{{0.5f, 1}, {-230, -260}, {420, 120}});
  hub.Requestsbtn = &ui::button(app, friends, "RequestsTab", "Requests", Place{{0.5f, 1}, {230, -260}, {420, 120}});
  hub.Friend_btn->gameObject().setTag("SndBtn");
  hub.Requestsbtn->gameObject().setTag("SndBtn");
  fillFriendsPanel(app, friends, hub);
  friends.setActive(false);
  hub.MMPlaywithFriendPanel = &friends;

  // Panel 6: settings; volumes in decibels, -80 (silent) to 0 (full).
  GameObject& settings = sheet(app, mc, "MMSettingsPanel", "Settings", hub.SettingExitBtn);
  ui::text(app, settings, "MusicLabel", "Music", Place{{0.5f, 0.5f}, {0, 380}, {800, 80}});
  hub.MasterVolume = &ui::slider(app, settings, "MasterVolume", Place{{0.5f, 0.5f}, {0, 290}, {800, 60}}, -80, 0);
  ui::text(app, settings, "EffectsLabel", "Effects", Place{{0.5f, 0.5f}, {0, 170}, {800, 80}});
  hub.SfxVolume = &ui::slider(app, settings, "SfxVolume", Place{{0.5f, 0.5f}, {0, 80}, {800, 60}}, -80, 0);
  ui::text(app, settings, "VibrationLabel", "Vibration", Place{{0.5f, 0.5f}, {-120, -60}, {500, 80}});
  // The toggle is placed on the same line as its caption, while each volume slider sits 90 below
  // its own.
  hub.Vibration_ = &ui::toggle(app, settings, "Vibration", Place{{0.5f, 0.5f}, {230, -60}, {140, 90}});
  settings.setActive(false);
  hub.MMSettingsPanel = &settings;

  // Panel 7: exit.
  GameObject& exitPanel = ui::panel(app, mc, "ExitPanel", Place{{0.5f, 0.5f}, {}, {860, 600}});
  ui::text(app, exitPanel, "Question", "Leave the game?", Place{{0.5f, 1}, {0, -130}, {800, 120}}, 64);
  hub.Yes = &ui::button(app, exitPanel, "Yes", "Yes", Place{{0.5f, 0}, {-200, 130}, {320, 130}});
  hub.No = &ui::button(app, exitPanel, "No", "No", Place{{0.5f, 0}, {200, 130}, {320, 130}});
  exitPanel.setActive(false);
  hub.ExitPanel = &exitPanel;

  // The privacy-policy consent, over everything.
  GameObject& privacy = ui::panel(app, mc, "PrivacyPolicy_Panel", Place{{0.5f, 0.5f}, {}, {1000, 1000}});
  ui::text(app, privacy, "Title", "Privacy policy", Place{{0.5f, 1}, {0, -120}, {900, 120}}, 64);
  ui::text(app, privacy, "Body", "We keep your device id, name and race results to run your account.",
           Place{{0.5f, 0.5f}, {0, 80}, {900, 300}}, 44);
  hub.PP_AcceptBtn = &ui::button(app, privacy, "Accept", "Accept", Place{{0.5f, 0}, {-220, 150}, {380, 130}});
  hub.PP_Decline = &ui::button(app, privacy, "Decline", "Decline", Place{{0.5f, 0}, {220, 150}, {380, 130}});
  // This panel is left active, unlike the sheets above, so it is showing when the layout is
  // finished unless other code hides it.
  hub.PrivacyPolicy_Panel = &privacy;

  // Gets both the canvas and the hub while the batch is still open, so hub fields can still be set
  // there before the hub wakes.
  addQuickMatchPanels(app, mc, hub);

  // Turns a button reference into the object that carries it. It dereferences the reference, so
  // the button must already have been created.
  auto area = [&](engine::Ref<engine::Button>& b) { return &b->gameObject(); };
  // The tutorial gets the top bar and eight of the ten main buttons; share and exit are left out.
  // The list has its own order, which is not that of the button table, so the two must be kept up
  // separately.
  addTutorial(app, mc,
              {&bar, area(hub.Endless_btn), area(hub.play_with_friend_btn), area(hub.Quickmatch_btn),
               area(hub.Add_friend_btn), area(hub.Setting_btn), area(hub.Globalrank_btn),
               area(hub.Character_selection_btn), area(hub.Profile_btn)});
  // Matches the beginBatch above and has to stay last, after the final hub field is set. A return
  // added anywhere in between would leave the batch open.
  app.endBatch();
}

}  // namespace duelrun::content
