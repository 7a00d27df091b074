// Friend challenges between phones on the in-process services: the exchange in its order for
// each answer, the busy friend's automatic refusal, two challenges at once, a challenge from
// one's own account, and the challenger refused before any room exists.
#include "net/challenger_waiting_block.h"
#include "tests/friends/friends_rig.h"

namespace duelrun::testing {
namespace {

using Strings = std::vector<std::string>;

// A phone without a hub counts as unusable, and both the hub's flag and the quick match button
// must be on, so a lock that was only half undone still reads as locked.
bool hubUsable(MatchWorld::Phone& p) { return p.hub() && p.hub()->Btn_activated && p.hub()->Quickmatch_btn->interactable; }

// A null dialog gives false, so a test can pass on the result of a search and fail cleanly. The
// button itself must exist under Frame, since the child is used unchecked.
bool press(ChallangeTimeout* d, const char* button) {
  return d && d->gameObject().findChild(std::string("Frame/") + button)->getComponent<engine::Button>()->press();
}

// A and B are friends; A's friends screen is open and shows B; the notifications A's
// match manager raises are logged beside the chat messages both phones receive.
struct Pair {
  // The world comes first because both phone references are made from it and the log lives in it.
  FriendsWorld world;
  MatchWorld::Phone& a = world.phoneInLobby("Alpha1", 2);
  MatchWorld::Phone& b = world.phoneInLobby("Bravo1", 3);
  Pair() {
    world.befriend(a, b);
    world.record(a, "A");
    world.record(b, "B");
    world.openFriends(a, 1);
    // The address one past this object serves only as a key and is never read. One key does for
    // all three events because each keeps its own list. The handlers hold a pointer to this
    // object, so a Pair must stay where it was built.
    for (auto [event, name] : {std::pair{&a.nm()->ChallangeEvent, "A ChallangeEvent"},
                               std::pair{&a.nm()->ChallangeEventConfirmed, "A ChallangeEventConfirmed"},
                               std::pair{&a.nm()->Rejected, "A Rejected"}})
      event->subscribe(this + 1, [this, n = std::string(name)](NetworkManager&) { world.log.push_back(n); });
  }
  // A challenges B and B's dialog comes up.
  ChallangeTimeout* challenged() {
    world.challenge(a, b);
    // The challenger is in its private room as soon as the challenge returns, before the friend
    // has seen anything.
    EXPECT_EQ(a.nm()->state, States::InprivateRoom);
    EXPECT_TRUE(world.runUntil([&] { return dialog(b) != nullptr; }));
    // The search stops in the frame the dialog appears; one more passes before callers read its
    // texts and buttons.
    world.frames(1);
    return dialog(b);
  }
};

TEST(Challenge, AcceptedInTheLastSecondsBothPhonesLoadTheRace) {
  Pair p;
  ChallangeTimeout* d = p.challenged();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Msg->text, "Alpha1 Challanged You");
  EXPECT_EQ(d->OPID, p.a.vnm()->MyPlayerId) << "the challenger is the chat's sender";
  // The dialog carries the name of the challenger's room, which is where an acceptance leads.
  EXPECT_EQ(d->RoomName, p.a.room->room()->name);
  EXPECT_FALSE(hubUsable(p.b)) << "the dialog locks the friend's hub";
  EXPECT_FALSE(hubUsable(p.a)) << "the waiting panel locks the challenger's hub";
  const room::RoomSnapshot* room = p.a.room->room();
  EXPECT_EQ(room->player_ttl_ms, 2000);
  EXPECT_EQ(room->max_players, 2);
  // Compared in order: the friend first, then the challenger.
  EXPECT_EQ(room->expected_users, (Strings{p.b.vnm()->MyPlayerId, p.a.vnm()->MyPlayerId}));
  EXPECT_NE(p.a.app->findWithTag("Challange_panel"), nullptr);
  EXPECT_EQ(challengeMessage(p.a), "");

  // Of the dialog's ten seconds about 1.3 remain, and the timer reads 2, so a second that has
  // begun is shown as a whole one.
  p.world.run(8.7);  // the dialog's ninth second
  ASSERT_EQ(dialog(p.b), d);
  EXPECT_EQ(d->Timer->text, "2");
  ASSERT_TRUE(press(d, "Yes"));
  ASSERT_TRUE(p.world.runUntil([&] { return p.a.scene() == 3 && p.b.scene() == 3; }));
  // No coded message reaches A on an acceptance: the log has the confirmation without an "A got"
  // entry before it, unlike a refusal, which arrives as 0002.
  EXPECT_EQ(p.world.log, (Strings{"A ChallangeEvent", "B got 0001", "A ChallangeEventConfirmed"}));
  EXPECT_EQ(p.a.app->findWithTag("Challange_panel"), nullptr);
  EXPECT_EQ(p.a.nm()->OtherPlayerID, p.b.vnm()->MyPlayerId);
  EXPECT_EQ(p.b.nm()->OtherPlayerID, p.a.vnm()->MyPlayerId);
  // Both phones pass through the same states, though one made the room and the other joined it.
  for (auto* phone : {&p.a, &p.b})
    EXPECT_EQ(phone->nm()->StateHistory(), (std::vector<States>{States::Connecting, States::InLobby, States::InprivateRoom,
                                                                 States::InWaiting, States::InGame}));
}

TEST(Challenge, DeclinedTheChallengerSeesTheRefusalAndLeavesTheRoom) {
  Pair p;
  ASSERT_TRUE(press(p.challenged(), "No"));
  EXPECT_TRUE(hubUsable(p.b));
  // The refusal alone takes the challenger out of the room. OK, pressed further down, only closes
  // the panel, whereas after an unanswered challenge it is OK that leaves the room.
  ASSERT_TRUE(p.world.runUntil([&] { return p.a.nm()->state == States::InLobby; }));
  EXPECT_EQ(p.world.log, (Strings{"A ChallangeEvent", "B got 0001", "A Rejected", "A got 0002"}))
      << "(the game's chat listener runs before the log's)";
  EXPECT_EQ(challengeMessage(p.a), ChallengePanelTexts::kRefused);
  EXPECT_FALSE(p.a.room->in_room());
  ASSERT_TRUE(challengeOk(p.a)->press());
  p.world.frames(1);
  EXPECT_EQ(p.a.app->findWithTag("Challange_panel"), nullptr);
  EXPECT_TRUE(friendsScreen(p.a)->RefreshBtn->interactable) << "the locked buttons come back";
}

TEST(Challenge, UnansweredTheDialogClosesAfterTenSecondsAndTheChallengerGivesUpAfterTwelve) {
  Pair p;
  ASSERT_NE(p.challenged(), nullptr);
  // The dialog's ten seconds are over here but the challenger's twelve are not, so an answer given
  // at the last moment still has time to arrive.
  p.world.run(10.2);
  EXPECT_EQ(dialog(p.b), nullptr);
  EXPECT_TRUE(hubUsable(p.b));
  EXPECT_EQ(challengeMessage(p.a), "") << "still waiting";
  p.world.run(2);
  EXPECT_EQ(challengeMessage(p.a), ChallengePanelTexts::kNotResponding);
  EXPECT_TRUE(p.a.hub()->Close_friendlist_btn->interactable);
  EXPECT_EQ(p.world.log, (Strings{"A ChallangeEvent", "B got 0001"})) << "a dialog that runs out sends nothing";
  // Giving up changes only the panel; the room is held until OK is pressed.
  EXPECT_TRUE(p.a.room->in_room());
  ASSERT_TRUE(challengeOk(p.a)->press());
  ASSERT_TRUE(p.world.runUntil([&] { return p.a.nm()->state == States::InLobby; }));
  EXPECT_FALSE(p.a.room->in_room());
}

TEST(Challenge, ABusyFriendAnswersByItselfAndShowsNothing) {
  Pair p;
  ASSERT_TRUE(p.b.hub()->Quickmatch_btn->press());
  ASSERT_TRUE(p.world.runUntil([&] { return p.b.nm()->state == States::FindingMatch; }));
  p.world.challenge(p.a, p.b);
  // The refusal comes without a press on B's side, and the log below is the same as for a friend
  // who presses No.
  ASSERT_TRUE(p.world.runUntil([&] { return challengeMessage(p.a) == ChallengePanelTexts::kRefused; }));
  EXPECT_TRUE(dialogs(p.b).empty());
  EXPECT_EQ(p.world.log, (Strings{"A ChallangeEvent", "B got 0001", "A Rejected", "A got 0002"}))
      << "(the game's chat listener runs before the log's)";
  EXPECT_EQ(p.b.nm()->state, States::FindingMatch) << "the friend's own search goes on";
}

TEST(Challenge, NotInTheLobbyTheRowShowsTheRefusalAtOnceWithoutARoom) {
  Pair p;
  p.a.nm()->QuickMatchMaking();
  ASSERT_TRUE(p.world.runUntil([&] { return p.a.nm()->state == States::FindingMatch; }));
  FriendData* row = rows(p.a, "FriendBlock").at(0);
  // The row's action is called directly, without going through its button, so the refusal must
  // come from the action itself.
  row->SendChallange();
  EXPECT_EQ(challengeMessage(p.a), ChallengePanelTexts::kRefused) << "at once, without a countdown";
  // Two seconds give a message sent by mistake time to arrive. The log then holds only the
  // rejection: no challenge event and nothing received by B.
  p.world.run(2);
  EXPECT_EQ(p.world.log, (Strings{"A Rejected"}));
  EXPECT_TRUE(dialogs(p.b).empty());
}

TEST(Challenge, TwoChallengesAtOnceEachGetsItsDialogAndTheOtherRunsOut) {
  FriendsWorld world;
  auto& a = world.phoneInLobby("Alpha1", 1);
  auto& b = world.phoneInLobby("Bravo1", 2);
  auto& c = world.phoneInLobby("Charl1", 3);
  world.befriend(a, b);
  world.befriend(c, b);
  world.openFriends(a, 1);
  world.openFriends(c, 1);
  world.challenge(a, b);
  world.challenge(c, b);
  ASSERT_TRUE(world.runUntil([&] { return dialogs(b).size() == 2; }));
  world.frames(1);
  // The order in which the two challenges arrive is not fixed, so each dialog is told apart by its
  // sender's id.
  ChallangeTimeout* fromC = dialogs(b)[0]->OPID == c.vnm()->MyPlayerId ? dialogs(b)[0] : dialogs(b)[1];
  ChallangeTimeout* fromA = fromC == dialogs(b)[0] ? dialogs(b)[1] : dialogs(b)[0];
  EXPECT_EQ(fromA->OPID, a.vnm()->MyPlayerId);
  ASSERT_TRUE(press(fromC, "Yes"));
  world.frames(1);
  ASSERT_EQ(dialogs(b).size(), 1u);
  // Two ready players on both B and C show that the accepted pair met while A's dialog was still
  // open.
  ASSERT_TRUE(world.runUntil([&] { return b.nm()->ReadyPlayers == 2 && c.nm()->ReadyPlayers == 2; }));
  EXPECT_EQ(b.nm()->OtherPlayerID, c.vnm()->MyPlayerId);
  // Ten seconds outlast the remaining dialog and two more outlast A's own twelve-second wait, so
  // the two time-outs are checked one after the other.
  world.run(10);
  EXPECT_TRUE(dialogs(b).empty()) << "the other dialog times out by itself";
  world.run(2);
  EXPECT_EQ(challengeMessage(a), ChallengePanelTexts::kNotResponding);
}

TEST(Challenge, AcceptedAfterTheChallengerLeftTheFriendIsBackOnTheHubWithTheRefusal) {
  Pair p;
  ChallangeTimeout* d = p.challenged();
  ASSERT_NE(d, nullptr);
  // Nothing tells B that the challenger has left, so its dialog stays open and can still be
  // accepted. The wait below must stay shorter than the dialog's ten seconds, or the pointer kept
  // in d would no longer be good.
  p.a.nm()->LeaveLobbyFunx();
  ASSERT_TRUE(p.world.runUntil([&] { return p.a.room->in_lobby(); }));
  ASSERT_TRUE(press(d, "Yes"));
  ASSERT_TRUE(p.world.runUntil([&] { return challengeMessage(p.b) == ChallengePanelTexts::kRefused; }));
  EXPECT_FALSE(p.b.room->in_room()) << "no room of its own that nobody would join";
  ASSERT_TRUE(p.world.runUntil([&] { return p.b.nm()->state == States::InLobby; }));
  EXPECT_TRUE(hubUsable(p.b));
  EXPECT_FALSE(p.b.hub()->FindMatchPanel->activeSelf());
  ASSERT_TRUE(challengeOk(p.b)->press());
  p.world.frames(1);
  EXPECT_EQ(p.b.app->findWithTag("Challange_panel"), nullptr);
  // One more second would reveal a room created late, after the refusal had been closed.
  p.world.run(1);
  EXPECT_FALSE(p.b.room->in_room());
}

TEST(Challenge, MessagesFromOnesOwnAccountOrMalformedAreDropped) {
  FriendsWorld world;
  auto& a = world.phoneInLobby("Alpha1", 1);
  auto& b = world.phoneInLobby("Bravo1", 2);
  world.run(1);
  // The concrete chat type is needed to hand messages straight to its receiver and read back what
  // became of each.
  auto* chat = dynamic_cast<_Chat_*>(a.nm()->Chat());
  ASSERT_NE(chat, nullptr);
  const std::string own = a.vnm()->MyPlayerId, other = b.vnm()->MyPlayerId;
  // Builds the array form in which coded messages arrive; the helper below makes its text items.
  auto msg = [](std::initializer_list<room::Value> items) { return room::Value(room::Array(items)); };
  auto s = [](const char* t) { return room::Value(std::string(t)); };
  const struct {
    const char* what;
    std::string sender;
    room::Value message;
  } dropped[] = {
      {"own account", own, msg({s("0001"), s("Alpha1"), s("1234room"), s("x")})},
      {"too few items", other, msg({s("0001"), s("Bravo1"), s("1234room")})},
      {"not text", other, msg({s("0001"), s("Bravo1"), room::Value(std::int64_t{7}), s("x")})},
      {"not an array", other, s("0001")},
      {"empty", other, msg({})},
      {"unknown code", other, msg({s("0003"), s("Bravo1"), s("r"), s("x")})},
      {"no sender", "", msg({s("0001"), s("Bravo1"), s("1234room"), s("x")})},
  };
  // The counter's address doubles as its key in the event's list.
  int rejected = 0;
  a.nm()->Rejected.subscribe(&rejected, [&](NetworkManager&) { ++rejected; });
  for (const auto& c : dropped) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(chat->OnPrivateMessage(c.sender, c.message, ""), _Chat_::Received::Dropped);
  }
  // Dialogs and rejections are checked after two frames, so one that only shows up a frame later
  // is caught too.
  world.frames(2);
  EXPECT_TRUE(dialogs(a).empty());
  EXPECT_EQ(rejected, 0);
  EXPECT_EQ(chat->OnPrivateMessage(own, msg({s("0002")}), ""), _Chat_::Received::Dropped) << "nor a refusal from oneself";
  // The counterpart to the drops: four texts from another account, the last being this phone's own
  // id, do open a dialog, so the receiver is not simply refusing everything.
  EXPECT_EQ(chat->OnPrivateMessage(other, msg({s("0001"), s("Bravo1"), s("1234room"), s(own.c_str())}), ""),
            _Chat_::Received::Dialog);
}

}  // namespace
}  // namespace duelrun::testing
