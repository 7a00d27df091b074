// The friends screen against the back-end's friends list and the room service's online answer,
// and the rows' actions: the mixed list, rows without a reachable chat, and a decline that is
// confirmed or taken back, with the locking and restoring of the screen's other buttons.
#include "account/error_console.h"
#include "account/error_messages.h"
#include "platform/web/in_process_web_client.h"
#include "tests/friends/friends_rig.h"

namespace duelrun::testing {
namespace {

using Strings = std::vector<std::string>;

// A colour that is neither of the two known ones becomes "other", which makes the row comparison
// fail and shows up in its output.
std::string colourName(FriendData* row) {
  const engine::Colour c = row->gameObject().findChild("Indicator")->getComponent<engine::Image>()->colour;
  return c == DynamicScroll_Friends::kOnline ? "green" : c == DynamicScroll_Friends::kOffline ? "red" : "other";
}

// One line per friend row: order, name, indicator, challenge usable.
Strings friendRows(MatchWorld::Phone& p) {
  Strings out;
  for (FriendData* row : rows(p, "FriendBlock"))
    out.push_back(rowText(row, "Order") + " " + rowText(row, "Name") + " " + colourName(row) + " " +
                  (row->ChallangeBtn->interactable ? "usable" : "locked"));
  return out;
}

Strings requestRows(MatchWorld::Phone& p) {
  Strings out;
  for (FriendData* row : rows(p, "RequestBlock")) out.push_back(rowText(row, "Name"));
  return out;
}

// P has friends A (offline) and C (online), a request from B, and a request of its own to D,
// in that order on the back-end.
struct MixedList {
  FriendsWorld world;
  MatchWorld::Phone& p = world.phoneInLobby("Papa01", 1);
  MatchWorld::Phone& a = world.phoneInLobby("Alpha1", 1);
  MatchWorld::Phone& b = world.phoneInLobby("Bravo1", 1);
  MatchWorld::Phone& c = world.phoneInLobby("Charl1", 1);
  MatchWorld::Phone& d = world.phoneInLobby("Delta1", 1);
  // Each step is given half a second so that the back-end takes the entries in the order the test
  // relies on. A goes offline last, after its friendship has been made from the lobby.
  MixedList() {
    world.befriend(p, a);
    // Sent from B's hub, so it reaches P as a waiting request; the one P sends to D further down
    // must not appear in P's lists at all.
    b.hub()->ADDFRIENDPF(p.vnm()->MyPlayerId);
    world.run(0.5);
    world.befriend(p, c);
    p.hub()->ADDFRIENDPF(d.vnm()->MyPlayerId);
    world.run(0.5);
    a.nm()->_DisConnect_();
    world.run(0.5);
  }
};

TEST(FriendsList, OnlineFriendsFirstRequestsApartSentRequestsNowhere) {
  MixedList m;
  DynamicScroll_Friends* screen = m.world.openFriends(m.p, 2);
  ASSERT_NE(screen, nullptr);
  // Alpha1 was befriended first, yet stands second: online friends go on top, and the numbers
  // follow the order shown, not the back-end's.
  EXPECT_EQ(friendRows(m.p), (Strings{"1 Charl1 green usable", "2 Alpha1 red locked"}));
  EXPECT_EQ(requestRows(m.p), (Strings{"Bravo1"}));
  EXPECT_EQ(screen->Number_of_Request->text, "1");
  EXPECT_EQ(screen->Number_of_Request->colour, DynamicScroll_Friends::kRequestsWaiting);
  // A request row carries the id of the account that sent it.
  EXPECT_EQ(rows(m.p, "RequestBlock").at(0)->ID, m.b.vnm()->MyPlayerId);
  EXPECT_FALSE(screen->Loading->activeSelf());
  EXPECT_TRUE(screen->RefreshBtn->interactable);
  EXPECT_FALSE(screen->NoFriendstxt->gameObject().activeSelf());
  EXPECT_TRUE(screen->SR->gameObject().activeSelf());
  EXPECT_FALSE(screen->RSR->gameObject().activeSelf());

  // Without the chat nobody can be challenged, online or not.
  chatOf(m.p)->disconnect();
  m.world.run(0.3);
  ASSERT_TRUE(screen->RefreshBtn->press());
  // A refresh empties the list before it fetches, so two rows here are new ones and not those from
  // before the press.
  ASSERT_TRUE(m.world.runUntil([&] { return rows(m.p, "FriendBlock").size() == 2; }));
  // Charl1 is still online, but without P's own chat its indicator turns red as well as its button
  // being locked.
  EXPECT_EQ(friendRows(m.p), (Strings{"1 Charl1 red locked", "2 Alpha1 red locked"}));
  EXPECT_EQ(rows(m.p, "RequestBlock").size(), 1u) << "a refresh rebuilds, it does not add";
}

TEST(FriendsList, AnEmptyListShowsItsNoticeAndTheCountInItsOwnColour) {
  FriendsWorld world;
  auto& p = world.phoneInLobby("Papa01", 1);
  // The friends button is not usable at once when the lobby is reached, and a press before that
  // would fail.
  ASSERT_TRUE(world.runUntil([&] { return p.hub()->play_with_friend_btn->interactable; }));
  ASSERT_TRUE(p.hub()->play_with_friend_btn->press());
  DynamicScroll_Friends* screen = friendsScreen(p);
  // The screen keeps the label's own colour from when it opened and gives it back when the count
  // is 0, in place of the colour for waiting requests.
  const engine::Colour remembered = screen->RequestTxtColor;
  ASSERT_TRUE(world.runUntil([&] { return screen->NoFriendstxt->gameObject().activeSelf(); }));
  EXPECT_EQ(screen->Number_of_Request->text, "0");
  EXPECT_EQ(screen->Number_of_Request->colour, remembered);
  EXPECT_TRUE(screen->Temporary_template_Data.empty());
  EXPECT_FALSE(screen->Loading->activeSelf());
}

TEST(FriendsList, ARefreshWhileTheRoomClientIsDownReconnectsOrReportsTheLostConnection) {
  for (const bool online : {true, false}) {
    SCOPED_TRACE(online ? "internet up" : "internet down");
    FriendsWorld world;
    auto& p = world.phoneInLobby("Papa01", 1);
    auto& f = world.phoneInLobby("Fox001", 1);
    world.befriend(p, f);
    DynamicScroll_Friends* screen = world.openFriends(p, 1);
    // Only the room client goes down; the rows already on the screen stay for the refresh to act
    // on.
    p.nm()->_DisConnect_();
    world.run(0.5);
    ASSERT_EQ(p.room->state(), room::ClientState::Disconnected);
    dynamic_cast<web::InProcessWebClient*>(p.app->services().get<web::WebClient>())->set_connected(online);
    ASSERT_TRUE(screen->RefreshBtn->press());
    world.run(0.5);
    EXPECT_EQ(rows(p, "FriendBlock").size(), 1u) << "nothing is fetched: the rows stay";
    // Without the internet the press ends in the general console, and there is nothing further to
    // check in this round.
    if (!online) {
      engine::GameObject* console = p.app->find("MC/UniversalErrorPanel");
      ASSERT_NE(console, nullptr);
      EXPECT_NE(p.app->findObjectOfType<ErrorFuntions>(), nullptr);
      EXPECT_EQ(p.app->findObjectOfType<ErrorFuntions>()->ErrorValue->text, ErrorMessages::kFriendsConnectionLost);
      continue;
    }
    // With the internet up the first press only brings the client back. The lists are fetched by a
    // second press, made once the lobby is reached again.
    ASSERT_TRUE(world.runUntil([&] { return p.room->in_lobby() && p.nm()->state == States::InLobby; }, 5));
    ASSERT_TRUE(screen->RefreshBtn->press());
    // Read straight after the press, with no frame in between: the old rows are cleared at once,
    // which tells a fetching refresh from one that merely reconnects.
    EXPECT_TRUE(rows(p, "FriendBlock").empty()) << "this refresh fetches";
    ASSERT_TRUE(world.runUntil([&] { return rows(p, "FriendBlock").size() == 1; }));
  }
}

// The three buttons tagged "SndBtn" (the two tabs, then refresh) on the requests tab, where
// the second, its own tab, is already locked.
struct RequestTab {
  FriendsWorld world;
  MatchWorld::Phone& p = world.phoneInLobby("Papa01", 1);
  MatchWorld::Phone& b = world.phoneInLobby("Bravo1", 1);
  DynamicScroll_Friends* screen = nullptr;
  RequestTab() {
    b.hub()->ADDFRIENDPF(p.vnm()->MyPlayerId);
    world.run(0.5);
    // No friends are expected here, as the only entry is B's request; the tab is then changed by
    // its button so that the tab locks are set as in play.
    screen = world.openFriends(p, 0);
    EXPECT_TRUE(p.hub()->Requestsbtn->press());
    EXPECT_TRUE(world.runUntil([&] { return rows(p, "RequestBlock").size() == 1; }));
  }
  // The states come in the order the tag search gives the buttons, which the expected lists depend
  // on.
  std::vector<bool> secondary() {
    std::vector<bool> out;
    for (engine::GameObject* o : p.app->findAllWithTag("SndBtn")) out.push_back(o->getComponent<engine::Button>()->interactable);
    return out;
  }
  FriendData* row() { return rows(p, "RequestBlock").at(0); }
};

TEST(FriendRow, DeclineTakenBackRestoresEachButtonAsItWas) {
  RequestTab t;
  ASSERT_EQ(t.secondary(), (std::vector<bool>{true, false, true}));
  FriendData* row = t.row();
  // Opening the question locks all three and remembers how they stood. Going from true, false,
  // true to all false and back shows that the tab locked beforehand is not unlocked by mistake.
  ASSERT_TRUE(row->Decline_Btn->press());
  EXPECT_EQ(t.secondary(), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(row->ConfirmPanel->activeSelf());
  EXPECT_EQ(row->ConfirmPanel->parent(), t.p.app->findWithTag("MC")) << "the question covers the screen";
  EXPECT_FALSE(t.screen->ExitBtn->interactable);

  ASSERT_TRUE(row->ConfirmPanel->findChild("No")->getComponent<engine::Button>()->press());
  EXPECT_EQ(t.secondary(), (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(row->ConfirmPanel->activeSelf());
  // The panel was moved out to cover the screen and must return to its row, so that it belongs to
  // the row again.
  EXPECT_EQ(row->ConfirmPanel->parent(), &row->gameObject());
  EXPECT_TRUE(t.screen->ExitBtn->interactable);
  // The remembered states are used up, so a later decline starts with an empty list.
  EXPECT_TRUE(row->SecondaryButtons_state_Index.empty());
  // A second passes to show that no removal was sent and the request is still there.
  t.world.run(1);
  EXPECT_EQ(rows(t.p, "RequestBlock").size(), 1u);
}

TEST(FriendRow, DeclineConfirmedRemovesTheRequestAndRebuildsTheLists) {
  RequestTab t;
  FriendData* row = t.row();
  ASSERT_TRUE(row->Decline_Btn->press());
  ASSERT_TRUE(row->ConfirmPanel->findChild("Yes")->getComponent<engine::Button>()->press());
  // Both answers are locked from the confirmation on, so the request cannot be answered a second
  // time while the back-end is working.
  EXPECT_FALSE(row->Accept_Btn->interactable);
  EXPECT_FALSE(row->Decline_Btn->interactable);
  // The count reaches 0 only when the lists have been rebuilt from the back-end's answer, so the
  // checks below see the new screen contents.
  ASSERT_TRUE(t.world.runUntil([&] { return t.screen->Number_of_Request->text == "0"; }));
  EXPECT_TRUE(rows(t.p, "RequestBlock").empty());
  EXPECT_TRUE(t.screen->ExitBtn->interactable);
  EXPECT_TRUE(t.p.hub()->Friend_btn->interactable) << "a request row gives the friends tab back";
}

TEST(FriendRow, AcceptMakesTheRequestAFriend) {
  RequestTab t;
  ASSERT_TRUE(t.row()->Accept_Btn->press());
  // Both lists must have changed: the request is gone and a friend row has taken its place.
  ASSERT_TRUE(t.world.runUntil([&] { return rows(t.p, "RequestBlock").empty() && rows(t.p, "FriendBlock").size() == 1; }));
  EXPECT_EQ(rows(t.p, "FriendBlock").at(0)->ID, t.b.vnm()->MyPlayerId);
}

// Each answer the friends screen waits for, arriving after the hub (screen and rows) was torn
// down and built again: the back-end's change stands, and nothing of the old screen hears it.
TEST(FriendRow, AnswersAfterTheHubIsGoneReachNoOldRow) {
  struct Case {
    const char* name;
    std::function<void(RequestTab&)> ask;
    size_t friends, requests;  // on the new hub's screen
  } cases[] = {
      {"accept", [](RequestTab& t) { ASSERT_TRUE(t.row()->Accept_Btn->press()); }, 1, 0},
      {"decline",
       [](RequestTab& t) {
         ASSERT_TRUE(t.row()->Decline_Btn->press());
         ASSERT_TRUE(t.row()->ConfirmPanel->findChild("Yes")->getComponent<engine::Button>()->press());
       },
       0, 0},
      {"refresh", [](RequestTab& t) { ASSERT_TRUE(t.screen->RefreshBtn->press()); }, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestTab t;
    // The request is sent but no frame runs before the reload below, so its answer is still on the
    // way when the screen goes.
    c.ask(t);
    // Loading the current scene again destroys the hub with its rows. The screen pointer kept by
    // the tab helper is stale from here on, so a new one is fetched below.
    ASSERT_TRUE(t.p.app->scenes().loadNow(t.p.scene()));
    t.world.run(1);
    Vemi_Net_Manager& vnm = *t.p.vnm();
    // The old screen and row must have left all three answer events; a single subscriber left
    // behind makes the sum non-zero.
    EXPECT_EQ(vnm.AcceptFriendResponse.size() + vnm.DeleteResponse.size() + vnm.DeleteResponseError.size(), 0u);
    DynamicScroll_Friends* screen = t.world.openFriends(t.p, c.friends);
    // An empty list looks the same as one not loaded yet, so the rows are counted only after the
    // loading sign is gone.
    ASSERT_TRUE(t.world.runUntil([&] { return !screen->Loading->activeSelf(); }));
    EXPECT_EQ(rows(t.p, "FriendBlock").size(), c.friends);
    EXPECT_EQ(rows(t.p, "RequestBlock").size(), c.requests);
  }
}

}  // namespace
}  // namespace duelrun::testing
