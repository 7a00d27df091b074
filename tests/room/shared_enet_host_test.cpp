// The load generator's shared ENet host against the daemon's ENet transport on a free port: many
// room sessions from one socket are told apart and each hears only its own messages, a host with
// no free peer fails a connection at once and takes it once a peer is free again, and a host gone
// before its links leaves them lost, not dangling.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench/room/shared_enet_host.h"
#include "platform/room/room_client_session.h"
#include "platform/room/room_protocol.h"
#include "room_service_over_enet.h"

namespace duelrun::room::testing {
namespace {

using Host = bench::SharedEnetHost<RoomProtocol>;

class SharedHost : public RoomServiceOverEnet {
 protected:
  struct Session {
    std::unique_ptr<RoomClientSession> client;
    Recorder heard;
  };
  std::unique_ptr<Session> session(Host& host) {
    auto s = std::make_unique<Session>();
    s->client = std::make_unique<RoomClientSession>(
        clock, [&host, this](std::int32_t timeout_ms, const std::string&) { return host.open("127.0.0.1", port, timeout_ms); });
    s->client->add_listener(&s->heard);
    return s;
  }
  // Services the host, pumps the sessions and flushes, until `done` or 10 s have passed.
  template <class Pred>
  bool run_until(Host& host, const std::vector<Session*>& sessions, Pred done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      host.service();
      for (auto* s : sessions) s->client->pump();
      host.flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

// Three rooms of two from one socket: the service admits six players of their own (not one
// merged), and each call reaches only the sender's partner.
TEST_F(SharedHost, TellsSessionsOfOneSocketApartAndRoutesEachMessageToItsOwn) {
  Host host(16, 1 << 20);
  std::vector<std::unique_ptr<Session>> owned;
  std::vector<Session*> all;
  for (int n = 0; n < 6; ++n) {
    owned.push_back(session(host));
    all.push_back(owned.back().get());
    ASSERT_TRUE(all.back()->client->connect(app, ticket(user(n + 1))));
  }
  EXPECT_EQ(host.links(), 6u);
  ASSERT_TRUE(run_until(host, all, [&] {
    for (auto* s : all)
      if (!s->client->is_connected_and_ready()) return false;
    return true;
  }));
  for (int n = 0; n < 6; ++n) EXPECT_EQ(all[n]->client->user_id(), user(n + 1));

  for (int r = 0; r < 3; ++r) ASSERT_TRUE(all[2 * r]->client->create_room("room" + std::to_string(r), two_player_room()));
  ASSERT_TRUE(run_until(host, all, [&] { return all[0]->heard.saw("joined") && all[2]->heard.saw("joined") && all[4]->heard.saw("joined"); }));
  for (int r = 0; r < 3; ++r) ASSERT_TRUE(all[2 * r + 1]->client->join_room("room" + std::to_string(r)));
  ASSERT_TRUE(run_until(host, all, [&] {
    for (int r = 0; r < 3; ++r)
      if (!all[2 * r]->heard.saw("entered 2")) return false;
    return true;
  }));

  for (int n = 0; n < 6; ++n)
    ASSERT_TRUE(all[n]->client->rpc(1, "Reciver", {Value(static_cast<std::int64_t>(n))}, RpcTarget::Others));
  ASSERT_TRUE(run_until(host, all, [&] {
    for (auto* s : all)
      if (s->heard.calls.empty()) return false;
    return true;
  }));
  run_until(host, all, [start = std::chrono::steady_clock::now()] {
    return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(100);  // room for strays
  });
  for (int n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(all[n]->heard.calls.size(), 1u);
    const int partner = n % 2 == 0 ? n + 1 : n - 1;
    EXPECT_EQ(all[n]->heard.calls[0].args.at(0).get_if<std::int64_t>() != nullptr
                  ? *all[n]->heard.calls[0].args[0].get_if<std::int64_t>()
                  : -1,
              partner);
  }
  EXPECT_EQ(host.malformed_messages(), 0u);
}

// A host of two peers: a third connection fails at once, as an unreachable service would; once a
// player has left and its peer is free, the third gets in and into the room, and hears the one
// who stayed, not the one who left.
TEST_F(SharedHost, FailsAConnectionWhileEveryPeerIsTakenAndTakesItOnceOneIsFree) {
  Host host(2, 1 << 20);
  auto first = session(host), second = session(host), third = session(host);
  std::vector<Session*> all{first.get(), second.get(), third.get()};
  ASSERT_TRUE(first->client->connect(app, ticket(user(1))));
  ASSERT_TRUE(second->client->connect(app, ticket(user(2))));
  ASSERT_TRUE(run_until(host, all, [&] { return first->client->is_connected_and_ready() && second->client->is_connected_and_ready(); }));
  RoomOptions options = two_player_room();
  options.player_ttl_ms = 0;  // who leaves frees the place at once
  ASSERT_TRUE(first->client->create_room("room", options));
  ASSERT_TRUE(run_until(host, all, [&] { return first->heard.saw("joined"); }));
  ASSERT_TRUE(second->client->join_room("room"));
  ASSERT_TRUE(run_until(host, all, [&] { return first->heard.saw("entered 2"); }));

  ASSERT_TRUE(third->client->connect(app, ticket(user(3))));
  ASSERT_TRUE(run_until(host, all, [&] { return third->client->state() == ClientState::Disconnected; }));
  EXPECT_EQ(third->heard.last_cause, DisconnectCause::ExceptionOnConnect);

  second->client->disconnect();
  ASSERT_TRUE(run_until(host, all, [&] { return first->heard.saw("player left 2"); })) << ::testing::PrintToString(first->heard.log);
  EXPECT_EQ(host.links(), 1u);
  // The peer is free once ENet has its goodbye acknowledged: until then a connection still fails.
  ASSERT_TRUE(run_until(host, all, [&] {
    if (third->client->state() == ClientState::Disconnected) third->client->reconnect();
    return third->client->is_connected_and_ready();
  }));
  ASSERT_TRUE(third->client->join_room("room"));
  ASSERT_TRUE(run_until(host, all, [&] { return third->heard.saw("joined"); }));
  ASSERT_TRUE(first->client->rpc(1, "Hello", {}, RpcTarget::Others));
  ASSERT_TRUE(run_until(host, all, [&] { return !third->heard.calls.empty(); }));
  EXPECT_EQ(third->heard.methods(), std::vector<std::string>{"Hello"});
  EXPECT_TRUE(second->heard.calls.empty());
}

// Sessions that outlive their host find their links lost and end them without touching it.
TEST_F(SharedHost, LinksOfAHostGoneFirstAreLost) {
  auto host = std::make_unique<Host>(4, 1 << 20);
  auto s = session(*host);
  ASSERT_TRUE(s->client->connect(app, ticket(user(1))));
  ASSERT_TRUE(run_until(*host, {s.get()}, [&] { return s->client->is_connected_and_ready(); }));
  host.reset();
  s->client->pump();
  EXPECT_EQ(s->client->state(), ClientState::Disconnected);
  EXPECT_EQ(s->heard.last_cause, DisconnectCause::ClientTimeout);
  s.reset();  // closes a link whose host is gone
}

}  // namespace
}  // namespace duelrun::room::testing
