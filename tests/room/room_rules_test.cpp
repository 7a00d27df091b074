// The room service's rules through the in-process client: connection, matchmaking and its refusals,
// leaving, master hand-over, time-to-live and rejoin, and presence.
#include <gtest/gtest.h>

#include "room_test_support.h"

namespace duelrun::room::testing {
namespace {

TEST(RoomConnection, TheUserIdComesFromTheTicketAndTheStatesRunInOrder) {
  RoomWorld world;
  Phone& p = world.new_phone(1);
  EXPECT_EQ(p->state(), ClientState::PeerCreated);
  EXPECT_EQ(p->peer_state(), PeerState::Disconnected);
  ASSERT_TRUE(p->connect(world.app, world.ticket_for(p.user_id)));
  // Each request moves the client to its waiting state inside the call; the settle that follows
  // brings the answer and the final state.
  EXPECT_EQ(p->state(), ClientState::ConnectingToMaster);
  EXPECT_FALSE(p->is_connected_and_ready());
  // The refused call leaves the first attempt untouched, which still reaches the master after the
  // settle.
  EXPECT_FALSE(p->connect(world.app, "again")) << "a second connect while connecting";
  world.settle();
  EXPECT_EQ(p->state(), ClientState::ConnectedToMaster);
  EXPECT_TRUE(p->is_connected_and_ready());
  EXPECT_EQ(p->peer_state(), PeerState::Connected);
  EXPECT_EQ(p->user_id(), p.user_id);
  ASSERT_TRUE(p->join_lobby());
  EXPECT_EQ(p->state(), ClientState::JoiningLobby);
  world.settle();
  EXPECT_EQ(p->state(), ClientState::InLobby);
  p->disconnect();
  EXPECT_EQ(p->state(), ClientState::Disconnecting);
  world.settle();
  EXPECT_EQ(p->state(), ClientState::Disconnected);
  EXPECT_EQ(p.heard.log, (std::vector<std::string>{"master", "lobby", "disconnected DisconnectByClientLogic"}));
}

TEST(RoomConnection, ForgedExpiredAndForeignConnectionsAreRefused) {
  struct Case {
    const char* name;
    std::function<std::string(RoomWorld&, const std::string&)> ticket;
    std::string app_id;
    DisconnectCause cause;
  };
  const std::vector<Case> cases = {
      {"another key", [](RoomWorld& w, const std::string& u) {
         return backend::SessionTickets(std::string(32, 'x'), std::chrono::hours(1)).issue(u, w.clock.now_ms());
       }, "duelrun", DisconnectCause::InvalidAuthentication},
      {"another user in a signed ticket", [](RoomWorld& w, const std::string&) {
         auto t = w.ticket_for(user(7));
         // Overwrites the 16 characters at the front, where the ticket carries its user id, and
         // leaves the rest as issued for user 7, so the signature no longer fits.
         t.replace(0, 16, user(8));
         return t;
       }, "duelrun", DisconnectCause::InvalidAuthentication},
      {"no ticket", [](RoomWorld&, const std::string&) { return std::string(); }, "duelrun",
       DisconnectCause::InvalidAuthentication},
      {"expired", [](RoomWorld& w, const std::string& u) {
         // The world's own issuer signs it, but dated 7,200,000 ms (two hours) back, so the cause
         // must be expiry and not a failed signature.
         auto t = w.tickets.issue(u, w.clock.now_ms() - 2 * 3600 * 1000);
         return t;
       }, "duelrun", DisconnectCause::AuthenticationTicketExpired},
      {"wrong app", [](RoomWorld& w, const std::string& u) { return w.ticket_for(u); }, "other",
       DisconnectCause::InvalidAppSettings},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world for each case keeps the count of connections below free of earlier cases.
    RoomWorld world;
    Phone& p = world.new_phone(1);
    AppSettings app = world.app;
    app.app_id = c.app_id;
    p->connect(app, c.ticket(world, p.user_id));
    world.settle();
    EXPECT_EQ(p->state(), ClientState::Disconnected);
    EXPECT_EQ(p.heard.last_cause, c.cause);
    EXPECT_FALSE(p.heard.saw("master"));
    EXPECT_EQ(world.core.stats().connections, 0u);
  }
}

TEST(RoomConnection, TheNeverConnectedHookAndTheTimeOutOfACutLink) {
  RoomWorld world;
  Phone& fresh = world.new_phone(9);
  // Moves a client that never called connect to Disconnected without a callback, hence the empty
  // log.
  fresh->mark_disconnected_if_never_connected();
  EXPECT_EQ(fresh->state(), ClientState::Disconnected);
  EXPECT_TRUE(fresh.heard.log.empty());

  // Cut before connecting: the connect never arrives, so the client gives up after its time-out.
  Phone& cut = world.new_phone(1);
  cut.local()->set_cut(true);
  cut->set_disconnect_timeout(3000);
  cut->connect(world.app, world.ticket_for(cut.user_id));
  // 2900 ms is short of the 3000 ms time-out, and the next 300 ms pass it. The cause names a
  // failed connect here, while the same silence after connecting is a ClientTimeout.
  world.settle(2900);
  EXPECT_EQ(cut->state(), ClientState::ConnectingToMaster);
  world.settle(300);
  EXPECT_EQ(cut.heard.last_cause, DisconnectCause::ExceptionOnConnect);

  // Cut while connected: both sides give up; a short cut is survived with nothing lost.
  Phone& p = world.phone_in_lobby(2);
  p->set_disconnect_timeout(3000);
  world.settle();
  p.local()->set_cut(true);
  // A 1500 ms cut is half the time-out; the 2000 ms after it take the total past 3000, so staying
  // in the lobby shows that the silence is counted afresh once the link is back.
  world.settle(1500);
  p.local()->set_cut(false);
  world.settle(2000);
  EXPECT_EQ(p->state(), ClientState::InLobby);
  // Counted just before the long cut, so the check needs no fixed total: that one link must
  // account for the drop of one.
  const auto connections = world.core.stats().connections;
  p.local()->set_cut(true);
  world.settle(3500);
  EXPECT_EQ(p->state(), ClientState::Disconnected);
  EXPECT_EQ(p.heard.last_cause, DisconnectCause::ClientTimeout);
  world.settle(500);
  EXPECT_EQ(world.core.stats().connections, connections - 1) << "the server dropped its side too";
}

TEST(RoomMatchmaking, JoinRandomFindsTheOldestOpenVisibleRoomOrFails) {
  RoomWorld world;
  Phone& a = world.phone_in_lobby(1);
  Phone& b = world.phone_in_lobby(2);
  Phone& c = world.phone_in_lobby(3);
  Phone& d = world.phone_in_lobby(4);
  a->join_random_room();
  world.settle();
  EXPECT_TRUE(a.heard.saw("random failed NoRandomMatchFound"));
  EXPECT_EQ(a->state(), ClientState::InLobby) << "a failed join returns to the lobby";
  RoomOptions hidden = two_player_room();
  // The hidden room is the oldest with a free place, so d landing in "older" shows that invisible
  // rooms are passed over.
  hidden.visible = false;
  a->create_room("hidden", hidden);
  world.settle();
  b->create_room("older", two_player_room());
  world.settle();
  c->create_room("newer", two_player_room());
  world.settle();
  d->join_random_room();
  world.settle();
  ASSERT_TRUE(d->in_room());
  EXPECT_EQ(d->room()->name, "older");
  EXPECT_EQ(d->local_actor(), 2);
  EXPECT_EQ(d->room()->players.size(), 2u);
  EXPECT_EQ(d->room()->players[0].user_id, b.user_id) << "user ids are published in this room";
  EXPECT_TRUE(b.heard.saw("entered 2"));
  EXPECT_EQ(b.heard.log, (std::vector<std::string>{"master", "lobby", "created", "joined", "entered 2"}));
}

TEST(RoomMatchmaking, JoinByNameIsRefusedForEveryReason) {
  struct Case {
    const char* name;
    std::function<void(RoomWorld&, Phone& host)> prepare;
    int joiner;
    ErrorCode expected;
  };
  auto reserved_for = [](std::vector<std::string> users) {
    // Captures the list by value, since the parameter is gone by the time a case runs its prepare
    // step.
    return [users](RoomWorld& w, Phone& host) {
      RoomOptions o = two_player_room();
      // Both places are spoken for: the host, user 1, takes its own, and the other waits for the
      // listed user. User 2 is refused when that is user 3 and let in when it is user 2 itself.
      o.expected_users = users;
      host->create_room("r", o);
      w.settle();
    };
  };
  auto plain = [](RoomWorld& w, Phone& host) {
    host->create_room("r", two_player_room());
    w.settle();
  };
  const std::vector<Case> cases = {
      {"absent", [](RoomWorld&, Phone&) {}, 2, ErrorCode::RoomDoesNotExist},
      {"closed", [plain](RoomWorld& w, Phone& host) {
         plain(w, host);
         host->set_room_open(false);
         w.settle();
       }, 2, ErrorCode::RoomClosed},
      {"full", [plain](RoomWorld& w, Phone& host) {
         plain(w, host);
         Phone& second = w.phone_in_lobby(3);
         second->join_room("r");
         w.settle();
       }, 2, ErrorCode::RoomFull},
      {"reserved for others", reserved_for({user(3), user(1)}), 2, ErrorCode::ReservedForOthers},
      {"reserved for the joiner", reserved_for({user(2), user(1)}), 2, ErrorCode::Ok},
      {"already there", plain, 1, ErrorCode::AlreadyActiveInRoom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoomWorld world;
    Phone& host = world.phone_in_lobby(1);
    c.prepare(world, host);
    // For "already there" this is a second phone with the host's user id, so the refusal goes by
    // user and not by connection.
    Phone& joiner = c.joiner == 1 ? world.phone_in_lobby(1) : world.phone_in_lobby(c.joiner);
    joiner->join_room("r");
    world.settle();
    // A join that succeeds leaves last_error at Ok, so one check serves both outcomes.
    EXPECT_EQ(joiner.heard.last_error, c.expected);
    EXPECT_EQ(joiner->in_room(), c.expected == ErrorCode::Ok);
    if (c.expected != ErrorCode::Ok) {
      EXPECT_EQ(joiner->state(), ClientState::InLobby);
    }
  }
}

TEST(RoomMatchmaking, CreateRefusesATakenNameAndBadOptions) {
  RoomWorld world;
  Phone& a = world.phone_in_lobby(1);
  Phone& b = world.phone_in_lobby(2);
  a->create_room("r", two_player_room());
  world.settle();
  b->create_room("r", two_player_room());
  world.settle();
  EXPECT_TRUE(b.heard.saw("create failed RoomAlreadyExists"));
  RoomOptions bad = two_player_room();
  bad.expected_users = {user(1), user(2), user(3)};
  b->create_room("s", bad);
  world.settle();
  EXPECT_TRUE(b.heard.saw("create failed InvalidArgument"));
  EXPECT_FALSE(b->in_room());
  EXPECT_FALSE(b->set_room_properties({})) << "room calls outside a room do nothing";
  // Zero means no object was made; both calls answer at once, without a settle.
  EXPECT_EQ(b->instantiate("Players/P1", {}, {0, 0, 0, 1}), 0);
}

TEST(RoomLeaving, TheMasterLeavesAndTheOtherTakesOverAndTheLeaverReturnsToTheMaster) {
  RoomWorld world;
  Phone& a = world.phone_in_lobby(1);
  Phone& b = world.phone_in_lobby(2);
  a->create_room("r", two_player_room());
  world.settle();
  b->join_room("r");
  world.settle();
  EXPECT_TRUE(a->is_master_client());
  EXPECT_FALSE(b->is_master_client());
  b->set_room_open(false);
  world.settle();
  EXPECT_TRUE(b.heard.saw("SetRoomState failed NotMasterClient"));
  EXPECT_TRUE(a->room()->open) << "a refused close changes nothing";

  a->leave_room();
  EXPECT_EQ(a->state(), ClientState::Leaving);
  world.settle();
  // Leaving ends on the master and not in the lobby a came from, unlike a failed join.
  EXPECT_EQ(a->state(), ClientState::ConnectedToMaster);
  EXPECT_EQ(a->room(), nullptr);
  EXPECT_EQ(std::vector<std::string>(a.heard.log.end() - 2, a.heard.log.end()),
            (std::vector<std::string>{"left", "master"}));
  EXPECT_TRUE(b.heard.saw("player left 1"));
  EXPECT_TRUE(b.heard.saw("master is 2"));
  EXPECT_TRUE(b->is_master_client());
  EXPECT_EQ(b->room()->players.size(), 1u);

  // Actor numbers are never reused in a room.
  a->join_room("r");
  world.settle();
  EXPECT_EQ(a->local_actor(), 3);
}

TEST(RoomLeaving, ADroppedPlayerMayRejoinWithinItsTimeToLiveOnly) {
  RoomWorld world;
  Phone& a = world.phone_in_lobby(1);
  Phone& b = world.phone_in_lobby(2);
  RoomOptions o = two_player_room();
  o.player_ttl_ms = 2000;
  a->create_room("r", o);
  world.settle();
  b->join_room("r");
  world.settle();
  // Set and settled before the cut so that it holds on the server's side too: 1200 ms into the
  // cut, a has already heard that b is inactive.
  b->set_disconnect_timeout(1000);
  world.settle();

  // The link drops: the server times the player out and holds it inactive.
  b.local()->set_cut(true);
  world.settle(1200);
  EXPECT_EQ(b->state(), ClientState::Disconnected);
  EXPECT_TRUE(a.heard.saw("player left 2 inactive"));
  // One active and one inactive player fill the two places. The steps up to the rejoin must fit in
  // the 2000 ms for which b's place is held.
  Phone& c = world.phone_in_lobby(3);
  c->join_room("r");
  world.settle();
  EXPECT_EQ(c.heard.last_error, ErrorCode::RoomFull) << "the inactive player keeps its place";
  b.local()->set_cut(false);
  // b's log still holds "master" from its first connection, which would spoil the check below.
  b.heard.log.clear();
  ASSERT_TRUE(b->reconnect_and_rejoin());
  world.settle();
  ASSERT_TRUE(b->in_room());
  EXPECT_EQ(b->local_actor(), 2);
  EXPECT_FALSE(b.heard.saw("master")) << "a rejoin goes straight back into the room";
  EXPECT_TRUE(a.heard.saw("entered 2"));

  // Leaving as inactive, then waiting past the time-to-live: the place is gone.
  b->leave_room(true);
  world.settle();
  EXPECT_TRUE(a.heard.saw("player left 2 inactive"));
  // 2100 ms outlast the 2000 ms time-to-live. The room itself lives on through a, so the rejoin
  // fails for want of a held place and not for want of a room.
  world.settle(2100);
  EXPECT_TRUE(a.heard.saw("player left 2"));
  b->rejoin_room("r");
  world.settle();
  EXPECT_EQ(b.heard.last_error, ErrorCode::NotInactiveInRoom);
  b->join_room("r");
  world.settle();
  EXPECT_TRUE(b->in_room()) << "a newcomer again, under a new actor number";
  // a took 1 and b took 2; c's refused join used up no number.
  EXPECT_EQ(b->local_actor(), 3);
}

TEST(RoomLeaving, JoiningInsteadOfRejoiningAndARoomThatEmptiedAreRefused) {
  RoomWorld world;
  Phone& a = world.phone_in_lobby(1);
  RoomOptions o = two_player_room();
  // A time-to-live of -1 never expires, so the room outlives its last active player and a's place
  // waits in it.
  o.player_ttl_ms = -1;
  a->create_room("r", o);
  world.settle();
  a->leave_room(true);
  world.settle();
  // An ordinary join doesn't claim a held place; it is refused, and the place stays for
  // rejoin_room.
  a->join_room("r");
  world.settle();
  EXPECT_EQ(a.heard.last_error, ErrorCode::InactiveInRoom);
  a->rejoin_room("r");
  world.settle();
  EXPECT_TRUE(a->in_room());
  EXPECT_TRUE(a->is_master_client()) << "the only active player is master again";
  // Leaving for good gives up the last place, and with no player left, active or inactive, the
  // room goes.
  a->leave_room(false);
  world.settle();
  EXPECT_EQ(world.core.stats().rooms, 0u);
  a->rejoin_room("r");
  world.settle();
  EXPECT_EQ(a.heard.last_error, ErrorCode::RoomDoesNotExist);
}

TEST(RoomPresence, FriendsAreOnlineWhileConnectedAndShowTheirVisibleRoom) {
  RoomWorld world;
  Phone& a = world.phone_in_lobby(1);
  Phone& b = world.phone_in_lobby(2);
  b->create_room("r", two_player_room());
  world.settle();
  ASSERT_TRUE(a->find_friends({user(2), user(3)}));
  world.settle();
  // User 3 never connected and is reported offline with an empty room name instead of failing the
  // request; the answers follow the order asked.
  EXPECT_EQ(a.heard.friends, (std::vector<FriendInfo>{{user(2), true, "r"}, {user(3), false, ""}}));
  b->disconnect();
  world.settle();
  a->find_friends({user(2)});
  world.settle();
  // One entry, not three: each answer replaces the list before it. b's room name goes along with
  // its presence.
  EXPECT_EQ(a.heard.friends, (std::vector<FriendInfo>{{user(2), false, ""}}));
}

}  // namespace
}  // namespace duelrun::room::testing
