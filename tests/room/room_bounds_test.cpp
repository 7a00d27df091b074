// The room core's bounds, driven message by message: past each bound a message is refused with
// OperationFailed and changes nothing (a later joiner sees exactly what was accepted), the rate
// windows reopen, and a client flooding buffered calls leaves the room's buffer at its bound.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "room_test_support.h"
#include "server/room/footprint.h"

namespace duelrun::room::testing {
namespace {

struct Connection {
  ConnectionId id = 0;
  std::vector<ServerMessage> heard;
  template <class T>
  int count() const {
    int n = 0;
    for (const auto& m : heard) n += std::holds_alternative<T>(m);
    return n;
  }
  std::vector<to_client::OperationFailed> refusals() const {
    std::vector<to_client::OperationFailed> out;
    for (const auto& m : heard)
      if (const auto* f = std::get_if<to_client::OperationFailed>(&m)) out.push_back(*f);
    return out;
  }
  int refusals_of(Operation operation) const {
    int n = 0;
    for (const auto& r : refusals()) n += r.operation == operation;
    return n;
  }
  const to_client::RoomJoined* joined() const {
    for (const auto& m : heard)
      if (const auto* j = std::get_if<to_client::RoomJoined>(&m)) return j;
    return nullptr;
  }
};

class Bounds : public ::testing::Test {
 protected:
  void start(const RoomCoreSettings& settings) { core = std::make_unique<RoomCore>(tickets, clock, settings); }
  Connection& connect(int n) {
    connections.push_back(std::make_unique<Connection>());
    Connection& c = *connections.back();
    c.id = core->open([&c](const ServerMessage& m) { c.heard.push_back(m); }, false);
    core->receive(c.id, to_server::Connect{{"duelrun", "1.05", "eu"}, tickets.issue(user(n), clock.now_ms()), 10000});
    EXPECT_EQ(c.count<to_client::Connected>(), 1);
    return c;
  }
  // The creator of the room "r", and a second connection that has not joined yet.
  Connection& creator() {
    Connection& c = connect(1);
    RoomOptions options;
    options.max_players = 4;
    core->receive(c.id, to_server::CreateRoom{"r", options});
    EXPECT_NE(c.joined(), nullptr);
    return c;
  }
  Connection& joiner(int n = 2) {
    Connection& c = connect(n);
    core->receive(c.id, to_server::JoinRoom{"r"});
    EXPECT_NE(c.joined(), nullptr);
    return c;
  }
  void send(Connection& c, const ClientMessage& m, int times) {
    for (int i = 0; i < times; ++i) core->receive(c.id, m);
  }

  ManualClock clock;
  backend::SessionTickets tickets{kTicketKey, std::chrono::hours(1)};
  std::unique_ptr<RoomCore> core;
  std::vector<std::unique_ptr<Connection>> connections;
};

to_server::RemoteCall buffered(std::string payload = "x") {
  return to_server::RemoteCall{1, "FruitPickedRPC", {Value(std::move(payload)), Value(7)}, RpcTarget::AllBufferedViaServer};
}

to_client::RemoteCall as_relayed(const to_server::RemoteCall& m) {
  return to_client::RemoteCall{1, m.view_id, m.method, m.args, 0};
}

// Each case sends one kind of message more often than a bound allows, within one rate window.
struct StoreCase {
  const char* name;
  std::function<void(RoomCoreSettings&)> limit;
  std::function<ClientMessage(int)> message;  // the i-th message sent
  int sent;
  int accepted;  // what the room keeps and a later joiner sees
  Operation refused_as;
  std::function<int(const Connection& later)> kept;
};

int cached_calls(const Connection& c) { return c.count<to_client::RemoteCall>(); }
int cached_objects(const Connection& c) { return c.count<to_client::ObjectCreated>(); }
int properties(const Connection& c) { return static_cast<int>(c.joined()->room.custom_properties.size()); }

NetworkedObject object(int i, std::string data = {}) {
  NetworkedObject o;
  o.view_id = 1000 + 1 + i;
  o.path = "Sets/S1";
  if (!data.empty()) o.data = {Value(std::move(data))};
  return o;
}

TEST_F(Bounds, PastEachBoundARoomRefusesAndKeepsWhatItHad) {
  const std::string kilobyte(1000, 'k');
  const std::size_t call_bytes = footprint(as_relayed(buffered(kilobyte)));
  const std::size_t object_bytes = footprint(object(0, kilobyte));
  const StoreCase cases[] = {
      {"buffered calls by count", [](RoomCoreSettings& s) { s.room.max_cached_messages = 5; },
       [](int) { return buffered(); }, 8, 5, Operation::RemoteCall, cached_calls},
      {"buffered calls by bytes", [&](RoomCoreSettings& s) { s.room.max_cached_bytes = 3 * call_bytes + call_bytes / 2; },
       [&](int) { return buffered(kilobyte); }, 6, 3, Operation::RemoteCall, cached_calls},
      {"objects by count", [](RoomCoreSettings& s) { s.room.max_cached_messages = 4; },
       [](int i) { return to_server::Instantiate{object(i)}; }, 9, 4, Operation::Instantiate, cached_objects},
      {"objects by bytes", [&](RoomCoreSettings& s) { s.room.max_cached_bytes = 2 * object_bytes + 10; },
       [&](int i) { return to_server::Instantiate{object(i, kilobyte)}; }, 5, 2, Operation::Instantiate, cached_objects},
      {"properties by count", [](RoomCoreSettings& s) { s.room.max_properties = 3; },
       [](int i) { return to_server::SetRoomProperties{{{"k" + std::to_string(i), Value(i)}}}; }, 6, 3,
       Operation::SetRoomProperties, properties},
      {"properties by bytes", [](RoomCoreSettings& s) { s.room.max_property_bytes = 2500; },
       [&](int i) { return to_server::SetRoomProperties{{{"k" + std::to_string(i), Value(kilobyte)}}}; }, 4, 2,
       Operation::SetRoomProperties, properties},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    connections.clear();
    RoomCoreSettings settings;
    c.limit(settings);
    start(settings);
    Connection& flooder = creator();
    for (int i = 0; i < c.sent; ++i) core->receive(flooder.id, c.message(i));
    const auto refusals = flooder.refusals();
    ASSERT_EQ(static_cast<int>(refusals.size()), c.sent - c.accepted);
    for (const auto& r : refusals) {
      EXPECT_EQ(r.operation, c.refused_as);
      EXPECT_EQ(r.code, ErrorCode::InvalidArgument);
    }
    EXPECT_EQ(core->stats().refused_at_limits, static_cast<std::uint64_t>(c.sent - c.accepted));
    EXPECT_EQ(c.kept(joiner()), c.accepted);
  }
}

TEST_F(Bounds, ARoomCreatedWithTooManyPropertyBytesIsNotCreated) {
  RoomCoreSettings settings;
  settings.room.max_property_bytes = 1000;
  start(settings);
  Connection& c = connect(1);
  RoomOptions options;
  options.custom_properties = {{"big", Value(std::string(2000, 'b'))}};
  core->receive(c.id, to_server::CreateRoom{"r", options});
  ASSERT_EQ(c.refusals().size(), 1u);
  EXPECT_EQ(c.refusals()[0].operation, Operation::CreateRoom);
  EXPECT_EQ(core->stats().rooms, 0u);
}

TEST_F(Bounds, ObjectsAndCallsLeavingTheBufferMakeRoomAgain) {
  RoomCoreSettings settings;
  settings.room.max_cached_messages = 3;
  start(settings);
  Connection& c = creator();
  for (int i = 0; i < 3; ++i) core->receive(c.id, to_server::Instantiate{object(i)});
  core->receive(c.id, buffered());
  ASSERT_EQ(c.refusals().size(), 1u);
  core->receive(c.id, to_server::Destroy{object(0).view_id});
  core->receive(c.id, buffered());
  EXPECT_EQ(c.refusals().size(), 1u);
  const Connection& later = joiner();
  EXPECT_EQ(cached_objects(later), 2);
  EXPECT_EQ(cached_calls(later), 1);
}

// A user who leaves room after room as an inactive player who never expires holds a place in
// each; past the bound it may not take another, until one is given back.
TEST_F(Bounds, AUserHoldsPlacesInABoundedNumberOfRooms) {
  RoomCoreSettings settings;
  settings.max_rooms_per_user = 3;
  start(settings);
  Connection& c = connect(1);
  RoomOptions forever;
  forever.player_ttl_ms = -1;
  for (int i = 0; i < 5; ++i) {
    core->receive(c.id, to_server::CreateRoom{"kept" + std::to_string(i), forever});
    core->receive(c.id, to_server::LeaveRoom{true});
  }
  EXPECT_EQ(core->stats().rooms, 3u);
  EXPECT_EQ(c.refusals_of(Operation::CreateRoom), 2);

  Connection& other = connect(2);
  core->receive(other.id, to_server::CreateRoom{"open", RoomOptions{}});
  core->receive(c.id, to_server::JoinRoom{"open"});
  core->receive(c.id, to_server::JoinRandomRoom{});
  EXPECT_EQ(c.refusals_of(Operation::JoinRoom), 1);
  EXPECT_EQ(c.refusals_of(Operation::JoinRandomRoom), 1);

  // Rejoining a kept room and leaving it for good gives its place back.
  core->receive(c.id, to_server::RejoinRoom{"kept0"});
  core->receive(c.id, to_server::LeaveRoom{false});
  core->receive(c.id, to_server::JoinRoom{"open"});
  EXPECT_EQ(c.refusals_of(Operation::JoinRoom), 1);
  EXPECT_EQ(core->stats().rooms, 3u);
  EXPECT_EQ(c.count<to_client::RoomJoined>(), 3 + 1 + 1);
}

// A shard holds a bounded number of rooms: a create past it is refused until a room is gone.
TEST_F(Bounds, AShardHoldsABoundedNumberOfRooms) {
  RoomCoreSettings settings;
  settings.max_rooms = 2;
  start(settings);
  Connection& a = connect(1);
  Connection& b = connect(2);
  Connection& c = connect(3);
  core->receive(a.id, to_server::CreateRoom{"first", RoomOptions{}});
  core->receive(b.id, to_server::CreateRoom{"second", RoomOptions{}});
  core->receive(c.id, to_server::CreateRoom{"third", RoomOptions{}});
  EXPECT_EQ(core->stats().rooms, 2u);
  EXPECT_EQ(c.refusals_of(Operation::CreateRoom), 1);
  core->receive(c.id, to_server::JoinRoom{"first"});
  EXPECT_EQ(c.count<to_client::RoomJoined>(), 1) << "joining a room is not bounded by the count of rooms";
  core->receive(b.id, to_server::LeaveRoom{false});
  core->receive(b.id, to_server::CreateRoom{"third", RoomOptions{}});
  EXPECT_EQ(b.count<to_client::RoomJoined>(), 2);
  EXPECT_EQ(core->stats().rooms, 2u);
}

// Rates: within one second past the bound nothing is relayed and only the first refusal is
// answered; the next second takes messages again.
TEST_F(Bounds, PastARateAConnectionIsRefusedUntilTheNextSecond) {
  struct RateCase {
    const char* name;
    std::function<void(RoomCoreSettings&)> limit;
    ClientMessage message;
    int sent;
    int relayed;
    int answered;
  };
  const std::string big(1000, 'e');
  const RateCase cases[] = {
      {"events by count", [](RoomCoreSettings& s) { s.max_messages_per_second = 10; },
       to_server::RaiseEvent{5, Value(1), EventReceivers::Others}, 25, 10, 1},
      {"events by bytes", [&](RoomCoreSettings& s) { s.max_bytes_per_second = 4 * footprint(ClientMessage{to_server::RaiseEvent{5, Value(big), EventReceivers::Others}}); },
       to_server::RaiseEvent{5, Value(big), EventReceivers::Others}, 9, 4, 1},
      {"streams, never answered", [](RoomCoreSettings& s) { s.max_messages_per_second = 6; },
       to_server::Stream{1, 0, {Value(1.0f)}}, 12, 6, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    connections.clear();
    RoomCoreSettings settings;
    c.limit(settings);
    start(settings);
    Connection& sender = creator();
    Connection& other = joiner();
    clock.advance(std::chrono::seconds(1));  // a fresh window for the sender
    auto numbered = [&](int i) {
      ClientMessage m = c.message;
      if (auto* s = std::get_if<to_server::Stream>(&m)) s->sequence = static_cast<std::uint32_t>(i + 1);
      return m;
    };
    for (int i = 0; i < c.sent; ++i) core->receive(sender.id, numbered(i));
    const auto relayed = [&] { return other.count<to_client::Event>() + other.count<to_client::Stream>(); };
    EXPECT_EQ(relayed(), c.relayed);
    EXPECT_EQ(static_cast<int>(sender.refusals().size()), c.answered);
    EXPECT_EQ(core->stats().refused_at_limits, static_cast<std::uint64_t>(c.sent - c.relayed));
    clock.advance(std::chrono::seconds(1));
    core->receive(sender.id, numbered(c.sent));
    EXPECT_EQ(relayed(), c.relayed + 1);
  }
}

// A client sending 10,000 buffered calls a second for half a minute, with the bounds a daemon
// runs with: the room's buffer stops at its bound, and so does what the flooder gets relayed.
TEST_F(Bounds, ABufferedCallFloodLeavesTheRoomAtItsBound) {
  const RoomCoreSettings settings;
  start(settings);
  Connection& flooder = creator();
  Connection& other = joiner();
  for (int second = 0; second < 30; ++second) {
    for (int i = 0; i < 10000; ++i) {
      core->receive(flooder.id, buffered("flood"));
      if (i % 10 == 9) clock.advance(std::chrono::milliseconds(1));
    }
    other.heard.clear();  // what a phone reads and forgets
  }
  // The buffer stops short of its bound by the other member's reserve, which the other's own
  // finish can still take.
  const std::size_t bound = settings.room.max_cached_messages - settings.room.reserved_calls;
  const auto stats = core->stats();
  EXPECT_EQ(stats.peak.cached_messages, bound);
  EXPECT_LE(stats.peak.cached_bytes, settings.room.max_cached_bytes);
  EXPECT_LE(stats.peak.messages_per_second, settings.max_messages_per_second);
  const auto refused_before = flooder.refusals().size();
  core->receive(other.id, to_server::RemoteCall{1, "FG", {Value(user(2))}, RpcTarget::AllBufferedViaServer});
  EXPECT_EQ(other.count<to_client::RemoteCall>(), 1) << "the other member's finish is relayed";
  EXPECT_TRUE(other.refusals().empty());
  core->receive(flooder.id, to_server::RemoteCall{1, "FG", {Value(user(1))}, RpcTarget::AllBufferedViaServer});
  EXPECT_EQ(flooder.refusals().size(), refused_before + 1) << "the flooder's own finish finds no room";
  EXPECT_EQ(cached_calls(joiner(3)), static_cast<int>(bound) + 1);
  // Every call the rate let through past the buffer's bound is answered, and one refusal a second
  // answers the rate.
  const long rate_accepted = 30L * settings.max_messages_per_second;
  const long expected = rate_accepted - static_cast<long>(bound) + 30 + 1;
  EXPECT_NEAR(static_cast<double>(flooder.refusals().size()), static_cast<double>(expected), 5.0);
}

}  // namespace
}  // namespace duelrun::room::testing
