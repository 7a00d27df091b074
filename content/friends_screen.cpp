/*
 * Supplies the friends feature in two parts. One registers builder functions under resource paths
 * for the friend row, the request row, the challenger's waiting panel and the friend's dialog; the
 * other fills a panel that the hub layout has already made. The two parts meet through the paths:
 * the screen, the rows and the hub store them as strings, so a path must be registered under the
 * same constant that is stored. Both row kinds use the same FriendData component with different
 * buttons set.
 */
#include "content/friends_screen.h"

#include "content/ui_builder.h"
#include "friends/friend_row.h"
#include "friends/friends_list.h"
#include "menus/hub.h"
#include "net/challenge_dialog.h"
#include "net/challenger_waiting_block.h"

namespace duelrun::content {

using engine::GameObject;
using ui::Place;

namespace {

// Both row templates start from this place: centred, 80 below the top of their parent, and 880
// wide to fit the 920-wide list content.
constexpr Place kRow{{0.5f, 1}, {0, -80}, {880, 130}};

// The yes/no question a row asks before a delete or a decline; hidden until asked.
void confirmation(engine::App& app, GameObject& row, FriendData& data, const char* question) {
  // The question is a child of the row but much larger than it, 860 by 500 against 880 by 130, so
  // it spreads over the neighbouring rows while open.
  GameObject& confirm = ui::panel(app, row, "ConfirmPanel", Place{{0.5f, 0.5f}, {}, {860, 500}});
  ui::text(app, confirm, "Question", question, Place{{0.5f, 1}, {0, -120}, {800, 120}}, 52);
  // Yes runs the same method for a friend row and a request row; only the question text passed in
  // differs.
  ui::button(app, confirm, "Yes", "Yes", Place{{0.5f, 0}, {-190, 110}, {320, 120}}).onClick.add(data, &FriendData::ConfirmDelete);
  ui::button(app, confirm, "No", "No", Place{{0.5f, 0}, {190, 110}, {320, 120}}).onClick.add(data, &FriendData::No);
  confirm.setActive(false);
  data.ConfirmPanel = &confirm;
}

// Builds one friend row with blank order and name texts, to be filled in per friend. It sets the
// challenge and delete buttons of FriendData and leaves the accept and decline ones alone, so code
// shared by both row kinds must not count on all four.
GameObject& friendRow(engine::App& app) {
  GameObject& row = app.createObject("FriendBlock");
  row.setTag("FriendBlock");
  ui::rect(row, kRow);
  row.addComponent<engine::Image>().colour = ui::colours::kCard;
  auto& data = row.addComponent<FriendData>();
  ui::text(app, row, "Order", "", Place{{0, 0.5f}, {50, 0}, {80, 100}}, 44, ui::colours::kAccent);
  ui::text(app, row, "Name", "", Place{{0, 0.5f}, {290, 0}, {380, 100}}, 44);
  // The dot starts in the offline colour, so a row reads as offline until something recolours it.
  ui::box(app, row, "Indicator", Place{{0.5f, 0.5f}, {60, 0}, {40, 40}}, DynamicScroll_Friends::kOffline);
  data.ChallangeBtn = &ui::button(app, row, "Challange", "Race", Place{{1, 0.5f}, {-230, 0}, {190, 100}});
  data.DeleteFriendBtn = &ui::button(app, row, "Delete", "X", Place{{1, 0.5f}, {-70, 0}, {100, 100}}, ui::colours::kCard);
  data.ChallangePanel = kChallengePanelTemplate;
  confirmation(app, row, data, "Remove this friend?");
  return row;
}

// The counterpart for a pending request: it sets the accept and decline buttons, and has no order
// number or online dot. The confirmation is the same one with another question.
GameObject& requestRow(engine::App& app) {
  GameObject& row = app.createObject("RequestBlock");
  row.setTag("RequestBlock");
  ui::rect(row, kRow);
  row.addComponent<engine::Image>().colour = ui::colours::kCard;
  auto& data = row.addComponent<FriendData>();
  ui::text(app, row, "Name", "", Place{{0, 0.5f}, {230, 0}, {400, 100}}, 44);
  data.Accept_Btn = &ui::button(app, row, "Accept", "Accept", Place{{1, 0.5f}, {-300, 0}, {200, 100}});
  data.Decline_Btn = &ui::button(app, row, "Decline", "Decline", Place{{1, 0.5f}, {-90, 0}, {200, 100}}, ui::colours::kCard);
  data.ChallangePanel = kChallengePanelTemplate;
  confirmation(app, row, data, "Decline this request?");
  return row;
}

// The challenger's panel: waiting for the friend, then the message that ends the wait.
GameObject& challengePanel(engine::App& app) {
  GameObject& root = ui::rootPanel(app, "Challange_panel", {0, 0, 0, 0.6f});
  root.setTag("Challange_panel");
  root.addComponent<ChallangerWaitingBlock>();
  ui::text(app, root, "Waiting", "Waiting for your friend...", Place{{0.5f, 0.5f}, {0, 120}, {900, 120}}, 60);
  // This number is a literal. The friend's dialog below takes its first number from
  // ChallangeTimeout::kSeconds, so changing that constant does not change the text here.
  ui::text(app, root, "Count", "12", Place{{0.5f, 0.5f}, {0, -40}, {300, 140}}, 96, ui::colours::kButton);
  // The message box is created after the waiting text and the count and covers the same area. It
  // is a separate child, so it can be switched on without rebuilding the panel.
  GameObject& error = ui::box(app, root, "Error", Place{{0.5f, 0.5f}, {}, {1080, 1920}}, {0, 0, 0, 0.4f});
  GameObject& bg = ui::panel(app, error, "BG", Place{{0.5f, 0.5f}, {}, {900, 520}});
  ui::text(app, bg, "MSG", "", Place{{0.5f, 0.5f}, {0, 80}, {820, 200}}, 52);
  ui::button(app, bg, "OKButton", "OK", Place{{0.5f, 0}, {0, 110}, {320, 120}});
  error.setActive(false);
  return root;
}

// The friend's dialog: "<name> Challanged You", the seconds left, Yes and No.
GameObject& incomingChallenge(engine::App& app) {
  GameObject& root = ui::rootPanel(app, "ChallengeDialog", {0, 0, 0, 0.6f});
  auto& dialog = root.addComponent<ChallangeTimeout>();
  GameObject& frame = ui::box(app, root, "Frame", Place{{0.5f, 0.5f}, {}, {900, 700}}, ui::colours::kPanel);
  dialog.Msg = &ui::text(app, frame, "Msg", "", Place{{0.5f, 1}, {0, -130}, {840, 140}}, 56);
  // The first number comes from the timeout's own constant, so the dialog opens on the value the
  // component defines.
  dialog.Timer = &ui::text(app, frame, "Timer", std::to_string(ChallangeTimeout::kSeconds),
                           Place{{0.5f, 0.5f}, {0, 20}, {300, 140}}, 96, ui::colours::kButton);
  ui::button(app, frame, "Yes", "Race", Place{{0.5f, 0}, {-200, 120}, {340, 130}}).onClick.add(dialog, &ChallangeTimeout::Yes);
  ui::button(app, frame, "No", "No", Place{{0.5f, 0}, {200, 120}, {340, 130}}, ui::colours::kCard)
      .onClick.add(dialog, &ChallangeTimeout::No);
  return root;
}

// A scrolling list whose rows go under its "Content".
engine::ScrollView& list(engine::App& app, GameObject& panel, const char* name, engine::Ref<GameObject>& content) {
  // Returns the scroll view and also writes the content object into the caller's reference, so one
  // call sets two fields of the screen. The content is 1000 high and its centre lies 500 below the
  // top of the area, so the two top edges meet and the first row starts at the top.
  GameObject& area = ui::box(app, panel, name, Place{{0.5f, 0.5f}, {0, -60}, {940, 1000}}, {0, 0, 0, 0.2f});
  auto& scroll = area.addComponent<engine::ScrollView>();
  GameObject& inner = app.createObject("Content", &area);
  ui::rect(inner, Place{{0.5f, 1}, {0, -500}, {920, 1000}});
  scroll.content = &inner;
  content = &inner;
  return scroll;
}

}  // namespace

// What is registered is the builder function, not a finished object, so the builders must work
// from app alone.
void addFriendsTemplates(engine::App& app) {
  app.templates().add(kFriendRowTemplate, friendRow);
  app.templates().add(kRequestRowTemplate, requestRow);
  app.templates().add(kChallengePanelTemplate, challengePanel);
  app.templates().add(kIncomingChallengeTemplate, incomingChallenge);
}

// Needs hub.Close_friendlist_btn, hub.Friend_btn and hub.Requestsbtn to be set already, because
// their references are copied into the screen at the end. The hub layout creates the sheet and
// both tabs before calling this.
void fillFriendsPanel(engine::App& app, GameObject& panel, MultiplayerUI& hub) {
  panel.setTag("Friends_List");
  auto& screen = panel.addComponent<DynamicScroll_Friends>();
  // The friends list and the requests list take the same place in the panel and differ only in
  // name and in the fields they fill, so they overlap whenever both are active.
  screen.SR = &list(app, panel, "FriendsScroll", screen.SR_Content_Manager);
  screen.RSR = &list(app, panel, "RequestsScroll", screen.RSR_Content_Manager);
  screen.Content_Block_Template = kFriendRowTemplate;
  screen.R_Content_Block_Template = kRequestRowTemplate;
  screen.Loading = &ui::text(app, panel, "Loading", "Loading...", Place{{0.5f, 0.5f}, {}, {600, 100}}, 52).gameObject();
  screen.NoFriendstxt = &ui::text(app, panel, "NoFriends", "No friends yet", Place{{0.5f, 0.5f}, {0, 100}, {800, 100}}, 48);
  screen.RefreshBtn = &ui::button(app, panel, "Refresh", "Refresh", Place{{1, 1}, {-140, -100}, {220, 100}});
  // The refresh button shares this tag with the two tab buttons of the hub layout, so a lookup by
  // tag can match any of the three.
  screen.RefreshBtn->gameObject().setTag("SndBtn");
  screen.Number_of_Request = &ui::text(app, panel, "Number_of_Request", "0", Place{{0.5f, 1}, {420, -220}, {80, 80}}, 44);
  screen.ExitBtn = hub.Close_friendlist_btn;
  screen.Friends = hub.Friend_btn;
  screen.RequestBtn = hub.Requestsbtn;
  // This goes to the hub and not to the friends screen, so the hub holds the path of the
  // incoming-challenge dialog.
  hub.CRP = kIncomingChallengeTemplate;
}

}  // namespace duelrun::content
