// What travels through a room: remote calls by target, the buffer replayed to a late joiner,
// custom events, properties, networked objects and their clean-up, state streams (at their rate
// also when pumped once a frame), relay times.
#include <gtest/gtest.h>

#include "room_test_support.h"

namespace duelrun::room::testing {
namespace {

// Phone 1 creates the room, so it is actor 1 and the master; phone 2 joins as actor 2. The tests
// rely on these numbers for senders, owners and view ids.
class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    world.phone_in_lobby(1);
    world.phone_in_lobby(2);
    a()->create_room("r", open_room());
    world.settle();
    b()->join_room("r");
    world.settle();
    ASSERT_TRUE(b()->in_room());
  }
  // Four places leave two free after SetUp; in a two-player room late_joiner would be refused as
  // full.
  static RoomOptions open_room() {
    RoomOptions o;
    o.max_players = 4;
    o.publish_user_ids = true;
    return o;
  }
  Phone& a() { return *world.phones[0]; }
  Phone& b() { return *world.phones[1]; }
  // Settles before it returns, so the caller finds the room's replay already heard. The number
  // picks the user and must not be 1 or 2: a user active in the room can't join it twice.
  Phone& late_joiner(int n) {
    Phone& p = world.phone_in_lobby(n);
    p->join_room("r");
    world.settle();
    return p;
  }
  RoomWorld world;
};

TEST_F(Relay, EachTargetReachesItsPlayers) {
  Phone& c = late_joiner(3);
  struct Case {
    RpcTarget target;
    bool a_runs, b_runs, c_runs;
  };
  const std::vector<Case> cases = {
      {RpcTarget::All, true, true, true},
      {RpcTarget::Others, false, true, true},
      {RpcTarget::MasterClient, false, false, false},  // sent by b below; a is master
      {RpcTarget::AllViaServer, true, true, true},
  };
  for (const auto& test : cases) {
    // Counts are per case: without the clearing, b would show two calls in the second case.
    for (auto& p : world.phones) p->heard.calls.clear();
    Phone& sender = test.target == RpcTarget::MasterClient ? b() : a();
    sender->rpc(1, "Go", {Value(7)}, test.target);
    world.settle();
    const bool master_case = test.target == RpcTarget::MasterClient;
    // The condition groups as (master_case || a_runs) ? 1 : 0. In the master row b sends, so a's
    // count must be one and the others' zero, whatever the row's flags say.
    EXPECT_EQ(a().heard.calls.size(), master_case || test.a_runs ? 1u : 0u) << static_cast<int>(test.target);
    EXPECT_EQ(b().heard.calls.size(), !master_case && test.b_runs ? 1u : 0u) << static_cast<int>(test.target);
    EXPECT_EQ(c.heard.calls.size(), !master_case && test.c_runs ? 1u : 0u) << static_cast<int>(test.target);
  }
  a().heard.calls.clear();
  b()->rpc(1, "ToMaster", {Value(7)}, RpcTarget::MasterClient);
  world.settle();
  ASSERT_EQ(a().heard.calls.size(), 1u);
  EXPECT_EQ(a().heard.calls[0].sender, b()->local_actor()) << "the sender is the connection's actor";
  EXPECT_EQ(a().heard.calls[0].args, (Array{Value(7)}));
}

// Nothing settles here: the clock stands still, and a's own pump is enough to run its copy.
TEST_F(Relay, AllRunsTheSendersCopyOnItsNextPumpNotInsideTheCall) {
  a()->rpc(1, "Go", {}, RpcTarget::All);
  EXPECT_TRUE(a().heard.calls.empty());
  a()->pump();
  EXPECT_EQ(a().heard.methods(), (std::vector<std::string>{"Go"}));
}

TEST_F(Relay, BufferedCallsComeBackToTheSenderAndReachALateJoinerInServerOrder) {
  // b's link is slower, so a's later call reaches the server first: server order rules everywhere.
  b().local()->set_delay_ms(50);
  b()->rpc(1, "FG", {Value(b().user_id)}, RpcTarget::AllBufferedViaServer);
  // b's call, sent at 0 ms, is still on its 50 ms link after 20 ms, so a's two calls reach the
  // server ahead of it.
  world.settle(20);
  a()->rpc(1, "FruitPickedRPC", {Value("Ann"), Value(2001)}, RpcTarget::AllBufferedViaServer);
  a()->rpc(1, "UCS", {}, RpcTarget::Others);  // not buffered
  world.settle(300);
  const std::vector<std::string> server_order{"FruitPickedRPC", "FG"};
  // UCS sits between the two for b, yet is absent for a, which sent it to Others, and for the late
  // joiner, since the buffer never held it.
  EXPECT_EQ(b().heard.methods(), (std::vector<std::string>{"FruitPickedRPC", "UCS", "FG"}));
  EXPECT_EQ(a().heard.methods(), server_order);
  Phone& c = late_joiner(3);
  EXPECT_EQ(c.heard.methods(), server_order);
  EXPECT_EQ(c.heard.calls[1].args, (Array{Value(b().user_id)}));
  EXPECT_LE(c.heard.calls[0].server_time_ms, c.heard.calls[1].server_time_ms);
}

TEST_F(Relay, RelayTimeLetsTheReceiverMeasureTheDelay) {
  b().local()->set_delay_ms(100);
  world.settle(500);  // a ping round trip teaches b the server's clock
  b()->rpc(1, "Callservertostart", {}, RpcTarget::MasterClient);
  world.settle(300);
  ASSERT_EQ(a().heard.calls.size(), 1u);
  // a has no delay: it hears the call at the moment the server relayed it.
  const auto relayed = a().heard.calls[0].server_time_ms;
  a().heard.calls.clear();
  a()->rpc(1, "Back", {}, RpcTarget::Others);
  world.settle(20);
  world.settle(400);
  ASSERT_EQ(b().heard.calls.size(), 1u);
  const auto sent = b().heard.calls[0].server_time_ms;
  EXPECT_GT(sent, relayed);
  // b's estimate must allow for its 100 ms link: a clock set straight from a received time stamp
  // would lag by about that delay, far beyond the 10 ms tolerance.
  EXPECT_NEAR(static_cast<double>(b()->server_time_ms() - world.core.server_time_ms()), 0.0, 10.0);
}

TEST_F(Relay, EventsCarryTheirCodeAndAnyContent) {
  a()->raise_event(0, Array{Value("Ann"), Value(a().user_id), Value("12")}, EventReceivers::Others);
  a()->raise_event(1, Value("not an array"), EventReceivers::All);
  world.settle();
  ASSERT_EQ(b().heard.events.size(), 2u);
  EXPECT_EQ(b().heard.events[0].code, 0);
  EXPECT_EQ(b().heard.events[0].sender, 1);
  EXPECT_EQ(b().heard.events[0].content, Value(Array{Value("Ann"), Value(a().user_id), Value("12")}));
  EXPECT_EQ(b().heard.events[1].content, Value("not an array")) << "receivers judge the content";
  EXPECT_EQ(a().heard.events.size(), 1u) << "All includes the sender";
}

TEST_F(Relay, PropertiesReachEveryoneAndAJoinerSeesTheTable) {
  a()->set_room_properties({{"Ann", Value(120)}, {"Bob", Value(80)}});
  world.settle();
  // A null value removes its key, and keys not named stay as they are: {Ann 120, Bob 80} becomes
  // {Ann 120}.
  b()->set_room_properties({{"Bob", Value()}});
  world.settle();
  EXPECT_EQ(a()->room()->custom_properties, (Map{{"Ann", Value(120)}}));
  EXPECT_EQ(b()->room()->custom_properties, (Map{{"Ann", Value(120)}}));
  EXPECT_TRUE(b().heard.saw("properties {\"Ann\":120,\"Bob\":80}"));
  Phone& c = late_joiner(3);
  EXPECT_EQ(c->room()->custom_properties, (Map{{"Ann", Value(120)}}));
}

TEST_F(Relay, ObjectsAreReplayedToJoinersDestroyedThroughTheServiceAndLeaveWithTheirOwner) {
  const ViewId tile = a()->instantiate("Sets/S1", {0, 0, 30}, {0, 0, 0, 1});
  const ViewId runner = b()->instantiate("Players/P3", {2.66f, 0.2f, -6}, {0, 0, 0, 1}, 0, {Value(3)});
  // Ids start at the owner's actor number times 1000, plus one: 1001 for actor 1, 2001 for actor
  // 2.
  EXPECT_EQ(tile, 1001);
  EXPECT_EQ(runner, 2001);
  ASSERT_NE(a()->object(tile), nullptr) << "the creator has its copy at once";
  world.settle();
  // Two objects exist, but b's created list holds a's alone: its own went into place without being
  // reported there.
  ASSERT_EQ(b().heard.created.size(), 1u);
  EXPECT_EQ(b().heard.created[0].path, "Sets/S1");
  EXPECT_EQ(b().heard.created[0].owner, 1);
  EXPECT_EQ(b().heard.created[0].position, (Vec3{0, 0, 30}));

  // Only the owner or the master may destroy.
  const ViewId tile2 = a()->instantiate("Sets/S2", {0, 0, 60}, {0, 0, 0, 1});
  world.settle();
  b()->destroy_object(tile2);
  world.settle();
  EXPECT_TRUE(b().heard.saw("Destroy failed NotOwner"));
  EXPECT_NE(a()->object(tile2), nullptr);
  a()->destroy_object(runner);  // the master may
  world.settle();
  EXPECT_EQ(b().heard.destroyed, (std::vector<ViewId>{runner}));

  // c joins after the runner was destroyed, so its replay holds the two tiles alone, in creation
  // order.
  Phone& c = late_joiner(3);
  std::vector<std::string> paths;
  for (const auto& o : c.heard.created) paths.push_back(o.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"Sets/S1", "Sets/S2"}));

  a()->leave_room();
  world.settle();
  EXPECT_EQ(c.heard.destroyed, (std::vector<ViewId>{tile, tile2}));
  EXPECT_TRUE(c->objects().empty());
}

TEST_F(Relay, StreamsFollowTheSerializationRateNewestWinsAndLostRecordsStayLost) {
  const ViewId runner = a()->instantiate("Players/P1", {}, {0, 0, 0, 1});
  float z = 0;
  // Captures z by reference, so each sample carries whatever z holds when it is taken.
  a()->observe(runner, [&] { return Array{Value(z)}; });
  b()->observe(runner, [] { return Array{Value(-1.0f)}; });  // not its view: never sent
  a()->set_serialization_rate(10);
  world.settle(1000);
  const auto per_second = b().heard.streams.size();
  EXPECT_GE(per_second, 9u);
  EXPECT_LE(per_second, 11u);
  for (const auto& r : b().heard.streams) EXPECT_EQ(r.sender, 1);
  EXPECT_TRUE(a().heard.streams.empty());

  // The cut comes before z = 5, and z becomes 9 before anything is pumped on the restored link.
  // About three samples of 5 are taken, and every one falls inside the cut.
  b().local()->set_cut(true);
  z = 5;
  world.settle(300);
  b().local()->set_cut(false);
  z = 9;
  world.settle(300);
  std::vector<float> seen;
  for (const auto& r : b().heard.streams) seen.push_back(*r.values[0].get_if<float>());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 5.0f), 0) << "records sent during the cut are not resent";
  EXPECT_EQ(seen.back(), 9.0f);
}

TEST_F(Relay, StreamsKeepTheirRateWhenPumpedOnceAFrameThatJitters) {
  const ViewId runner = a()->instantiate("Players/P1", {}, {0, 0, 0, 1});
  a()->observe(runner, [] { return Array{Value(1.0f)}; });
  a()->set_serialization_rate(20);
  world.settle();
  const auto before = b().heard.streams.size();
  // Ten seconds of frames of 15 to 19 ms, averaging 17 ms, as a phone's frames come.
  const int frame_ms[] = {17, 19, 15, 18, 16};
  int elapsed = 0;
  for (int k = 0; elapsed < 10'000; ++k) {
    const int ms = frame_ms[k % 5];
    // The clock jumps by a whole frame between pumps, so a record leaves on a frame boundary and
    // not at its exact 50 ms mark.
    world.clock.advance(std::chrono::milliseconds(ms));
    elapsed += ms;
    a()->pump();
    b()->pump();
  }
  world.settle(100);
  const auto records = b().heard.streams.size() - before;
  // The due times must not drift. Counting 50 ms from each frame that sent would settle into gaps
  // of 52, 52 and 66 ms with these frames, about 176 records in ten seconds; a fixed 50 ms grid
  // gives about 200, plus two in the last 100 ms.
  EXPECT_GE(records, 195u) << "20 a second";
  EXPECT_LE(records, 203u);
}

}  // namespace
}  // namespace duelrun::room::testing
