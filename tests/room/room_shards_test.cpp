// Several room shards of one process sharing the in-memory directory: quick match, join by name
// and the friends query reach every shard; a phone follows a redirect without its listeners
// hearing of it and stays on the room's shard while its link lasts, and a reconnect starts from its
// own service again; old clients are never redirected; a lost directory leaves each shard serving
// its own rooms.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "room_test_support.h"
#include "server/directory/memory_directory.h"

namespace duelrun::room::testing {
namespace {

// Passes everything through to a real handle until `down`: then every read is unknown and every
// write is lost, as while a network store is unreachable.
class SwitchableDirectory final : public directory::ShardDirectory {
 public:
  explicit SwitchableDirectory(std::unique_ptr<directory::ShardDirectory> inner) : inner_(std::move(inner)) {}
  bool down = false;

  const directory::ShardInfo& shard() const override { return inner_->shard(); }
  void heartbeat(std::uint32_t load) override {
    if (!down) inner_->heartbeat(load);
  }
  directory::NameClaim claim_room_name(std::string_view v, std::string_view n) override {
    return down ? directory::NameClaim::Unreachable : inner_->claim_room_name(v, n);
  }
  void release_room_name(std::string_view v, std::string_view n) override {
    if (!down) inner_->release_room_name(v, n);
  }
  directory::Found<directory::ShardInfo> find_room(std::string_view v, std::string_view n) override {
    return down ? directory::Found<directory::ShardInfo>{false, {}} : inner_->find_room(v, n);
  }
  void offer_waiting_room(std::string_view v, std::string_view n, std::int64_t since) override {
    if (!down) inner_->offer_waiting_room(v, n, since);
  }
  void withdraw_waiting_room(std::string_view v, std::string_view n) override {
    if (!down) inner_->withdraw_waiting_room(v, n);
  }
  directory::Found<directory::WaitingRoom> claim_waiting_room(std::string_view v) override {
    return down ? directory::Found<directory::WaitingRoom>{false, {}} : inner_->claim_waiting_room(v);
  }
  void set_presence(std::string_view u, std::string_view r) override {
    if (!down) inner_->set_presence(u, r);
  }
  void clear_presence(std::string_view u) override {
    if (!down) inner_->clear_presence(u);
  }
  directory::Found<std::vector<directory::Presence>> presence(const std::vector<std::string>& users) override {
    return down ? directory::Found<std::vector<directory::Presence>>{false, {}} : inner_->presence(users);
  }
  void set_places(std::string_view u, std::size_t n) override {
    if (!down) inner_->set_places(u, n);
  }
  directory::Found<std::size_t> places(std::string_view u) override {
    return down ? directory::Found<std::size_t>{false, {}} : inner_->places(u);
  }
  void post(std::string_view shard_id, std::string message) override {
    if (!down) inner_->post(shard_id, std::move(message));
  }
  std::vector<std::string> take_inbox() override { return down ? std::vector<std::string>{} : inner_->take_inbox(); }

 private:
  std::unique_ptr<directory::ShardDirectory> inner_;
};

// Shards "shard-0", "shard-1", ... each a core behind its own local server; a phone starts on the
// shard it is given and finds the others by the addresses redirects name.
class ShardedWorld {
 public:
  explicit ShardedWorld(int shards, std::size_t max_rooms_per_user = RoomCoreSettings{}.max_rooms_per_user) {
    for (int i = 0; i < shards; ++i) {
      auto shard = std::make_unique<Shard>();
      const std::string id = "shard-" + std::to_string(i);
      shard->directory = std::make_unique<SwitchableDirectory>(
          memory.register_shard(directory::ShardInfo{id, directory::Service::Room, id, 0}));
      RoomCoreSettings settings = RoomWorld::settings();
      settings.directory = shard->directory.get();
      settings.max_rooms_per_user = max_rooms_per_user;
      shard->core = std::make_unique<RoomCore>(tickets, clock, std::move(settings));
      shard->server = std::make_unique<LocalRoomServer>(*shard->core, clock);
      shards_.push_back(std::move(shard));
    }
  }

  ManualClock clock;
  backend::SessionTickets tickets{kTicketKey, std::chrono::hours(1)};
  directory::MemoryDirectory memory{clock, std::chrono::milliseconds(3000)};
  std::vector<std::unique_ptr<Phone>> phones;
  AppSettings app{"duelrun", "1.05", "eu"};

  RoomCore& core(int shard) { return *shards_.at(static_cast<std::size_t>(shard))->core; }
  SwitchableDirectory& directory_of(int shard) { return *shards_.at(static_cast<std::size_t>(shard))->directory; }

  Phone& phone_in_lobby(int n, int shard) {
    auto phone = std::make_unique<Phone>();
    phone->client = std::make_unique<InProcessRoomClient>(*shards_.at(static_cast<std::size_t>(shard))->server,
                                                          [this](const std::string& address) { return find(address); });
    phone->user_id = user(n);
    phone->client->add_listener(&phone->heard);
    phones.push_back(std::move(phone));
    Phone& p = *phones.back();
    p->connect(app, tickets.issue(p.user_id, clock.now_ms()));
    settle();
    p->join_lobby();
    settle();
    return p;
  }

  // A connection straight to a shard's core that never sends AcceptRedirects, as an older client.
  struct OldClient {
    ConnectionId id = 0;
    std::vector<ServerMessage> heard;
  };
  OldClient& old_client(int n, int shard) {
    old_clients_.push_back(std::make_unique<OldClient>());
    OldClient& c = *old_clients_.back();
    c.id = core(shard).open([&c](const ServerMessage& m) { c.heard.push_back(m); }, false);
    core(shard).receive(c.id, to_server::Connect{app, tickets.issue(user(n), clock.now_ms()), 10000});
    return c;
  }

  void settle(int ms = 200) {
    for (int t = 0; t < ms; t += 10) {
      clock.advance(std::chrono::milliseconds(10));
      for (auto& p : phones) p->client->pump();
      for (auto& s : shards_)
        if (!s->dead) s->server->pump();
    }
  }

  // The shard's process dies: it takes no new connection and stops its heartbeat, so its directory
  // entries expire. (Cut the links of the phones on it, too: then nothing gets through.)
  void kill(int shard) {
    shards_.at(static_cast<std::size_t>(shard))->dead = true;
    directory_of(shard).down = true;
  }

 private:
  struct Shard {
    std::unique_ptr<SwitchableDirectory> directory;
    std::unique_ptr<RoomCore> core;
    std::unique_ptr<LocalRoomServer> server;
    bool dead = false;
  };
  LocalRoomServer* find(const std::string& address) {
    for (auto& s : shards_) {
      if (s->directory->shard().address == address) return s->dead ? nullptr : s->server.get();
    }
    return nullptr;
  }
  std::vector<std::unique_ptr<Shard>> shards_;
  std::vector<std::unique_ptr<OldClient>> old_clients_;
};

RoomOptions open_race() {
  RoomOptions o = two_player_room();
  o.visible = true;
  o.player_ttl_ms = 20000;
  return o;
}

// A phone whose quick match found nothing makes the room, as the match manager does.
void wait_in_new_room(ShardedWorld& world, Phone& p, const std::string& name) {
  p->join_random_room();
  world.settle();
  ASSERT_TRUE(p.heard.saw("random failed NoRandomMatchFound")) << name << " found " << p->room()->name;
  p->create_room(name, open_race());
  world.settle();
  ASSERT_TRUE(p->in_room());
}

// Two shards: a waits in "race-a" on shard 0, b starts on shard 1 and quick-matches into it.
struct AcrossShards {
  ShardedWorld world{2};
  Phone& a = world.phone_in_lobby(1, 0);
  Phone& b = world.phone_in_lobby(2, 1);
  AcrossShards() {
    wait_in_new_room(world, a, "race-a");
    EXPECT_TRUE(b->join_random_room());
    world.settle();
  }
};

TEST(RoomShards, QuickMatchFollowsTheRedirectWithoutTellingListenersAndStaysOnTheRoomsShard) {
  AcrossShards pair;
  auto& [world, a, b] = pair;
  EXPECT_EQ(b.heard.log, (std::vector<std::string>{"master", "lobby", "joined"}))
      << "the move to the room's shard raises no disconnect, connect or lobby callbacks";
  ASSERT_TRUE(b->in_room());
  EXPECT_EQ(b->room()->name, "race-a");
  EXPECT_EQ(b->local_actor(), 2);
  EXPECT_TRUE(a.heard.saw("entered 2"));
  EXPECT_EQ(world.core(0).stats().connections, 2u);
  EXPECT_EQ(world.core(1).stats().connections, 0u) << "the phone left its first shard";

  // The two relay through the room's shard.
  b->rpc(1, "GH", {Value(3)}, RpcTarget::Others);
  world.settle();
  ASSERT_EQ(a.heard.methods(), (std::vector<std::string>{"GH"}));

  // After the race the phone stays there: back to the lobby, then a rejoin after a lost link.
  b->leave_room(true);
  world.settle();
  EXPECT_EQ(b->state(), ClientState::ConnectedToMaster);
  EXPECT_EQ(world.core(0).stats().connections, 2u);
  b->rejoin_room("race-a");
  world.settle();
  ASSERT_TRUE(b->in_room());
  b->set_disconnect_timeout(2000);
  world.settle();
  b.local()->set_cut(true);
  world.settle(3000);
  ASSERT_EQ(b->state(), ClientState::Disconnected);
  b.local()->set_cut(false);
  ASSERT_TRUE(b->reconnect_and_rejoin());
  world.settle();
  EXPECT_TRUE(b->in_room()) << ::testing::PrintToString(b.heard.log);
  EXPECT_EQ(world.core(1).stats().connections, 0u) << "the rejoin found the room's shard through the first and left it";
  EXPECT_TRUE(b.heard.saw("joined"));
}

// The room's shard dies mid-race. A phone that was redirected there asks its own service again
// when it reconnects: a rejoin hears that the room is gone, a plain reconnect lands in a lobby,
// neither goes back to the dead address.
TEST(RoomShards, AReconnectAfterTheRoomsShardDiedStartsFromTheServiceAgain) {
  AcrossShards pair;
  auto& [world, a, b] = pair;
  ASSERT_TRUE(b->in_room());
  b->set_disconnect_timeout(2000);
  world.settle();
  ASSERT_EQ(world.core(1).stats().connections, 0u) << "b raced on the room's shard";

  world.kill(0);
  a.local()->set_cut(true);
  b.local()->set_cut(true);
  world.settle(3500);  // past b's time-out and the directory's
  ASSERT_EQ(b->state(), ClientState::Disconnected);
  b.local()->set_cut(false);  // b's own network is fine
  const auto disconnects = [&] {
    return std::count_if(b.heard.log.begin(), b.heard.log.end(),
                         [](const std::string& line) { return line.rfind("disconnected", 0) == 0; });
  };
  ASSERT_EQ(disconnects(), 1);

  ASSERT_TRUE(b->reconnect_and_rejoin());
  world.settle();
  EXPECT_TRUE(b.heard.saw("join failed RoomDoesNotExist")) << ::testing::PrintToString(b.heard.log);
  EXPECT_EQ(b->state(), ClientState::ConnectedToMaster);
  EXPECT_EQ(disconnects(), 1) << "the rejoin never went back to the dead shard";
  EXPECT_EQ(world.core(1).stats().connections, 1u);

  b->disconnect();
  world.settle();
  ASSERT_EQ(b->state(), ClientState::Disconnected);
  ASSERT_TRUE(b->reconnect());
  world.settle();
  ASSERT_TRUE(b->join_lobby());
  world.settle();
  EXPECT_EQ(b->state(), ClientState::InLobby);
  EXPECT_EQ(world.core(1).stats().connections, 1u);
}

TEST(RoomShards, QuickMatchTakesTheOldestJoinableRoomOfAnyShardOnce) {
  ShardedWorld world(3);
  Phone& closed = world.phone_in_lobby(1, 1);
  Phone& hidden = world.phone_in_lobby(2, 0);
  Phone& oldest = world.phone_in_lobby(3, 2);
  Phone& newer = world.phone_in_lobby(4, 0);
  const auto make_room = [&](Phone& p, const std::string& name) {
    p->create_room(name, open_race());
    world.settle();
    ASSERT_TRUE(p->in_room());
  };
  make_room(closed, "closed");
  closed->set_room_open(false);
  hidden->create_room("hidden", two_player_room());
  world.settle();
  hidden->set_room_visible(false);
  world.settle();
  make_room(oldest, "oldest");
  make_room(newer, "newer");

  struct Case {
    int user;
    int shard;
    std::string room;  // empty: no match
  };
  const std::vector<Case> cases = {{5, 0, "oldest"}, {6, 2, "newer"}, {7, 1, ""}};
  for (const auto& c : cases) {
    Phone& p = world.phone_in_lobby(c.user, c.shard);
    p->join_random_room();
    world.settle();
    if (c.room.empty()) {
      EXPECT_TRUE(p.heard.saw("random failed NoRandomMatchFound")) << c.user;
      EXPECT_EQ(p->state(), ClientState::InLobby) << c.user;
    } else {
      ASSERT_TRUE(p->in_room()) << c.user;
      EXPECT_EQ(p->room()->name, c.room) << c.user;
    }
  }
  // The closed room opens again: it is next.
  closed->set_room_open(true);
  world.settle();
  Phone& late = world.phone_in_lobby(8, 2);
  late->join_random_room();
  world.settle();
  ASSERT_TRUE(late->in_room());
  EXPECT_EQ(late->room()->name, "closed");
}

TEST(RoomShards, AFriendChallengeFindsTheRoomByNameOnAnotherShard) {
  ShardedWorld world(2);
  Phone& host = world.phone_in_lobby(1, 0);
  Phone& guest = world.phone_in_lobby(2, 1);
  Phone& stranger = world.phone_in_lobby(3, 1);
  RoomOptions challenge = two_player_room();
  challenge.visible = false;
  challenge.expected_users = {user(1), user(2)};
  host->create_room("challenge-1", challenge);
  world.settle();
  ASSERT_TRUE(host->in_room());

  stranger->create_room("challenge-1", two_player_room());
  world.settle();
  EXPECT_TRUE(stranger.heard.saw("create failed RoomAlreadyExists")) << "room names are unique across shards";
  stranger->join_room("challenge-1");
  world.settle();
  EXPECT_TRUE(stranger.heard.saw("join failed ReservedForOthers")) << "the room's own shard decides admission";
  EXPECT_EQ(stranger->state(), ClientState::InLobby);
  stranger->join_room("no-such-room");
  world.settle();
  EXPECT_TRUE(stranger.heard.saw("join failed RoomDoesNotExist"));

  guest->join_room("challenge-1");
  world.settle();
  ASSERT_TRUE(guest->in_room());
  EXPECT_EQ(guest.heard.log, (std::vector<std::string>{"master", "lobby", "joined"}));
  EXPECT_TRUE(host.heard.saw("entered 2"));
}

TEST(RoomShards, TheFriendsQueryAnswersForUsersOnEveryShard) {
  ShardedWorld world(3);
  Phone& asker = world.phone_in_lobby(1, 0);
  Phone& racing = world.phone_in_lobby(2, 1);
  Phone& idle = world.phone_in_lobby(3, 2);
  Phone& hidden = world.phone_in_lobby(4, 2);
  racing->create_room("visible-room", open_race());
  RoomOptions invisible = two_player_room();
  invisible.visible = false;
  hidden->create_room("hidden-room", invisible);
  world.settle();
  asker->find_friends({user(2), user(3), user(4), user(5)});
  world.settle();
  EXPECT_EQ(asker.heard.friends, (std::vector<FriendInfo>{
                                     {user(2), true, "visible-room"}, {user(3), true, ""}, {user(4), true, ""},
                                     {user(5), false, ""}}));
  racing->leave_room(false);
  idle->disconnect();
  world.settle();
  asker->find_friends({user(2), user(3)});
  world.settle();
  EXPECT_EQ(asker.heard.friends, (std::vector<FriendInfo>{{user(2), true, ""}, {user(3), false, ""}}));
}

TEST(RoomShards, OldClientsAreNeverRedirected) {
  ShardedWorld world(2);
  Phone& host = world.phone_in_lobby(1, 0);
  wait_in_new_room(world, host, "remote");
  auto& old = world.old_client(2, 1);
  world.core(1).receive(old.id, to_server::JoinRandomRoom{});
  world.core(1).receive(old.id, to_server::JoinRoom{"remote"});
  for (const auto& m : old.heard) EXPECT_FALSE(std::holds_alternative<to_client::Redirect>(m));
  ASSERT_EQ(old.heard.size(), 3u);
  EXPECT_EQ(std::get<to_client::OperationFailed>(old.heard[1]).code, ErrorCode::NoRandomMatchFound);
  EXPECT_EQ(std::get<to_client::OperationFailed>(old.heard[2]).code, ErrorCode::RoomDoesNotExist);

  // A phone that does follow still finds the room: the old client took nothing.
  Phone& p = world.phone_in_lobby(3, 1);
  p->join_random_room();
  world.settle();
  ASSERT_TRUE(p->in_room());
  EXPECT_EQ(p->room()->name, "remote");
}

// One user's cap on rooms holds across shards: places on one shard count on every other. While
// the directory is out of reach a shard counts the user's places it holds itself, and says so.
TEST(RoomShards, AUsersPlacesOnEveryShardCountTowardsItsCapAndALostDirectoryFailsOpen) {
  ShardedWorld world(2, 2);
  auto& on_first = world.old_client(1, 0);
  auto& on_second = world.old_client(1, 1);
  const auto create = [&](ShardedWorld::OldClient& c, int shard, const std::string& name) {
    c.heard.clear();
    RoomOptions options;
    options.max_players = 2;
    options.player_ttl_ms = 60000;
    world.core(shard).receive(c.id, to_server::CreateRoom{name, options});
    world.core(shard).receive(c.id, to_server::LeaveRoom{true});  // gone, but its place is kept
    return !c.heard.empty() && std::holds_alternative<to_client::RoomJoined>(c.heard.front());
  };
  EXPECT_TRUE(create(on_first, 0, "a"));
  EXPECT_TRUE(create(on_second, 1, "b"));
  EXPECT_FALSE(create(on_second, 1, "c")) << "two places already, one on each shard";
  EXPECT_FALSE(create(on_first, 0, "d"));
  EXPECT_EQ(world.core(1).stats().places_unknown, 0u);

  world.directory_of(0).down = true;
  EXPECT_TRUE(create(on_first, 0, "e")) << "the first shard knows only its own place";
  EXPECT_EQ(world.core(0).stats().places_unknown, 1u);
  EXPECT_FALSE(create(on_first, 0, "f")) << "its own count still holds";
}

// A claim whose phone never arrives must not hide the room for good.
TEST(RoomShards, ARoomTakenByAPhoneThatNeverCameWaitsAgain) {
  ShardedWorld world(2);
  Phone& host = world.phone_in_lobby(1, 0);
  wait_in_new_room(world, host, "lonely");
  auto& vanishing = world.old_client(2, 1);
  world.core(1).receive(vanishing.id, to_server::AcceptRedirects{});
  world.core(1).receive(vanishing.id, to_server::JoinRandomRoom{});
  ASSERT_EQ(vanishing.heard.size(), 2u);
  const auto& redirect = std::get<to_client::Redirect>(vanishing.heard[1]);
  EXPECT_EQ(redirect.address, "shard-0");
  EXPECT_EQ(redirect.room, "lonely");
  EXPECT_EQ(redirect.operation, Operation::JoinRandomRoom);
  world.core(1).close(vanishing.id);

  world.settle(3000);
  Phone& p = world.phone_in_lobby(3, 1);
  p->join_random_room();
  world.settle();
  ASSERT_TRUE(p->in_room());
  EXPECT_EQ(p->room()->name, "lonely");
}

TEST(RoomShards, WithoutTheDirectoryEachShardMatchesItsOwnRooms) {
  ShardedWorld world(2);
  Phone& remote = world.phone_in_lobby(1, 1);
  Phone& local = world.phone_in_lobby(2, 0);
  wait_in_new_room(world, remote, "on-shard-1");
  world.directory_of(0).down = true;
  Phone& first = world.phone_in_lobby(3, 0);
  first->join_random_room();
  world.settle();
  EXPECT_TRUE(first.heard.saw("random failed NoRandomMatchFound")) << "shard 1's room is out of reach";
  local->create_room("on-shard-0", open_race());
  world.settle();
  ASSERT_TRUE(local->in_room());
  first->join_random_room();
  world.settle();
  ASSERT_TRUE(first->in_room());
  EXPECT_EQ(first->room()->name, "on-shard-0");
  Phone& asker = world.phone_in_lobby(4, 0);
  asker->find_friends({user(1), user(2)});
  world.settle();
  EXPECT_EQ(asker.heard.friends, (std::vector<FriendInfo>{{user(1), false, ""}, {user(2), true, "on-shard-0"}}))
      << "the friends query knows this shard's users only";
}

}  // namespace
}  // namespace duelrun::room::testing
