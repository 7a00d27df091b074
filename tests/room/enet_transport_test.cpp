// The main room paths once more over ENet on loopback, against the daemon's ENet transport on a
// free port: refusal of a forged ticket, matchmaking, buffered calls, objects, streams, master
// hand-over, an unreadable packet answered without harm, and calls that all arrive through a
// relay that loses datagrams.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lossy_udp_relay.h"
#include "platform/room/enet_room_client.h"
#include "protocol/room/room_wire.h"
#include "room_service_over_enet.h"

namespace duelrun::room::testing {
namespace {

// Each phone pairs a client with the recorder that listens to it. The tests move the phones on by
// pumping them, so a phone that is not pumped, here or directly, should not be expected to hear
// anything.
class OverEnet : public RoomServiceOverEnet {
 protected:
  // A `via_port` of 0 means the service's own port; the lossy test passes its relay's port
  // instead. The client is given the address of `heard` inside the phone, so the phone lives on
  // the heap, where that address stays good when the pointer moves. The phone comes back
  // unconnected.
  std::unique_ptr<Phone> phone(int n, int via_port = 0) {
    auto p = std::make_unique<Phone>();
    p->client = std::make_unique<EnetRoomClient>("127.0.0.1", via_port ? via_port : port);
    p->user_id = user(n);
    p->client->add_listener(&p->heard);
    return p;
  }
  // Pumps the phones until `done`, giving up after `seconds` (the assertion then fails).
  template <class Pred>
  void pump_until(std::vector<Phone*> phones, Pred done, int seconds = 10) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the first pump, so one that already holds returns at once.
    while (!done() && std::chrono::steady_clock::now() < give_up) {
      for (auto* p : phones) p->client->pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Evaluates the condition once more, so it must have no side effects. A fatal assertion leaves
    // only this helper: after a time-out the calling test is marked failed but carries on.
    ASSERT_TRUE(done());
  }
};

TEST_F(OverEnet, AForgedTicketIsRefused) {
  auto p = phone(1);
  auto forged = ticket(user(1));
  // Always changes the last character and keeps the length: a ticket ending in "a0" then ends in
  // "a1", one ending in "7f" in "70".
  forged.back() = forged.back() == '0' ? '1' : '0';
  p->client->connect(app, forged);
  pump_until({p.get()}, [&] { return p->client->state() == ClientState::Disconnected; });
  EXPECT_EQ(p->heard.last_cause, DisconnectCause::InvalidAuthentication);
}

// A client told where the service is asks before every connection: no address fails that
// connection as an unreachable service would, the reconnect asks again and gets in, and an
// answer that comes after its connection was given up is dropped.
TEST_F(OverEnet, ALocatedClientAsksWhereBeforeEveryConnection) {
  // Keeps each callback unanswered, so the test chooses when and how the address arrives. The
  // index is the number of the attempt, and the list is declared before the client that fills it.
  std::vector<std::function<void(std::optional<link::ServiceAddress>)>> asked;
  EnetRoomClient client([&asked](auto answer) { asked.push_back(std::move(answer)); });
  Recorder heard;
  client.add_listener(&heard);
  // Returns the outcome rather than asserting it, so that an ASSERT_TRUE at the call ends the test
  // itself.
  auto pump = [&](auto done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < give_up) {
      client.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };

  ASSERT_TRUE(client.connect(app, ticket(user(1))));
  // The question is put within connect, before any pump.
  ASSERT_EQ(asked.size(), 1u);
  client.pump();
  EXPECT_EQ(client.state(), ClientState::ConnectingToMaster) << "waits for the answer";
  asked[0](std::nullopt);
  ASSERT_TRUE(pump([&] { return client.state() == ClientState::Disconnected; }));
  EXPECT_EQ(heard.last_cause, DisconnectCause::ExceptionOnConnect);

  // No ticket is passed again, yet the user id checked below is the first one: reconnect reuses
  // what connect was given.
  ASSERT_TRUE(client.reconnect());
  ASSERT_EQ(asked.size(), 2u);
  asked[1](link::ServiceAddress{"127.0.0.1", port, {}});
  ASSERT_TRUE(pump([&] { return client.is_connected_and_ready(); }));
  EXPECT_EQ(client.user_id(), user(1));

  client.disconnect();
  ASSERT_TRUE(pump([&] { return client.state() == ClientState::Disconnected; }));
  ASSERT_TRUE(client.reconnect());
  // Gives the third attempt up while its question is still open, which leaves `asked[2]` to be
  // answered too late.
  client.disconnect();
  ASSERT_TRUE(pump([&] { return client.state() == ClientState::Disconnected; }));
  ASSERT_EQ(asked.size(), 3u);
  asked[2](link::ServiceAddress{"127.0.0.1", port, {}});  // its link is gone
  // Gives the late answer a chance to act; had it revived the connection, the state would no
  // longer be Disconnected.
  client.pump();
  EXPECT_EQ(client.state(), ClientState::Disconnected);
}

TEST_F(OverEnet, TwoPhonesMeetExchangeAndHandOver) {
  auto a = phone(1);
  auto b = phone(2);
  a->client->connect(app, ticket(a->user_id));
  b->client->connect(app, ticket(b->user_id));
  pump_until({a.get(), b.get()}, [&] { return a->heard.saw("master") && b->heard.saw("master"); });
  EXPECT_EQ(a->client->user_id(), a->user_id);
  a->client->join_lobby();
  pump_until({a.get()}, [&] { return a->client->in_lobby(); });
  // No room exists yet, so the random join has to fail before a opens one itself.
  a->client->join_random_room();
  pump_until({a.get()}, [&] { return a->heard.saw("random failed NoRandomMatchFound"); });
  a->client->create_room("4711" + a->user_id, two_player_room());
  pump_until({a.get()}, [&] { return a->client->in_room(); });
  const ViewId tile = a->client->instantiate("Sets/S1", {0, 0, 30}, {0, 0, 0, 1});
  a->client->rpc(1, "FG", {Value(a->user_id)}, RpcTarget::AllBufferedViaServer);
  a->client->set_room_properties({{"Ann", Value(5)}});
  // Waits until a has its own call back, before b joins. What b hears of it must then come from
  // the room's buffer.
  pump_until({a.get()}, [&] { return a->heard.calls.size() == 1; });

  b->client->join_random_room();
  pump_until({a.get(), b.get()}, [&] { return b->client->in_room() && a->heard.saw("entered 2"); });
  // A separate wait, since being in the room does not by itself mean that the buffered call has
  // been heard.
  pump_until({a.get(), b.get()}, [&] { return b->heard.calls.size() == 1; });
  EXPECT_EQ(b->heard.calls[0].method, "FG");
  ASSERT_EQ(b->heard.created.size(), 1u);
  EXPECT_EQ(b->heard.created[0].view_id, tile);
  EXPECT_EQ(b->client->room()->custom_properties, (Map{{"Ann", Value(5)}}));

  // The lambda reads `z` by reference each time it is called, so `z` must outlive the pumping. 1.5
  // is exact in binary, which lets the streamed value be compared for equality.
  float z = 1.5f;
  a->client->observe(tile, [&] { return Array{Value(z), Value(true)}; });
  b->client->raise_event(1, Array{Value("3")}, EventReceivers::Others);
  // Three streams rather than one show that the observed values are sent repeatedly.
  pump_until({a.get(), b.get()}, [&] { return b->heard.streams.size() >= 3 && a->heard.events.size() == 1; });
  EXPECT_EQ(b->heard.streams.back().values, (Array{Value(1.5f), Value(true)}));
  EXPECT_EQ(a->heard.events[0].content, Value(Array{Value("3")}));

  a->client->leave_room();
  pump_until({a.get(), b.get()}, [&] { return b->client->is_master_client() && a->heard.saw("left"); });
  EXPECT_TRUE(b->heard.saw("player left 1"));
  // Comparing the whole list also catches a second destruction or a wrong object.
  EXPECT_EQ(b->heard.destroyed, (std::vector<ViewId>{tile}));
  a->client->disconnect();
  b->client->disconnect();
  pump_until({a.get(), b.get()}, [&] {
    return a->client->state() == ClientState::Disconnected && b->client->state() == ClientState::Disconnected;
  });
}

TEST_F(OverEnet, AnUnreadablePacketIsAnsweredAndChangesNothing) {
  ASSERT_EQ(enet_initialize(), 0);
  ENetHost* host = enet_host_create(nullptr, 1, 2, 0, 0);
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = static_cast<enet_uint16>(port);
  ENetPeer* peer = enet_host_connect(host, &address, 2, 0);
  ENetEvent event;
  std::string answer;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (answer.empty() && std::chrono::steady_clock::now() < give_up) {
    // The call itself waits up to 10 ms, so the loop needs no sleep. No event and an error are
    // both tried again until the deadline.
    if (enet_host_service(host, &event, 10) <= 0) continue;
    if (event.type == ENET_EVENT_TYPE_CONNECT) {
      const char garbage[] = "\x93\x05\xc1\xff";
      // `sizeof` counts the literal's closing zero, so 5 - 1 sends just the 4 bytes written.
      enet_peer_send(peer, 0, enet_packet_create(garbage, sizeof garbage - 1, ENET_PACKET_FLAG_RELIABLE));
    } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      // Copies by length, as the data may hold zero bytes, and before the packet that owns them is
      // destroyed.
      answer.assign(reinterpret_cast<const char*>(event.packet->data), event.packet->dataLength);
      enet_packet_destroy(event.packet);
    }
  }
  // Everything of ENet's is released before the assertions, because a failing ASSERT returns from
  // the test at once.
  enet_peer_reset(peer);
  enet_host_destroy(host);
  enet_deinitialize();
  auto decoded = decode_server_message(answer);
  ASSERT_TRUE(decoded) << decoded.error();
  // Points into `decoded`, which therefore has to stay in scope.
  const auto* failed = std::get_if<to_client::OperationFailed>(&decoded.value());
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->code, ErrorCode::MalformedMessage);
  EXPECT_EQ(server.malformed_requests(), 1u);
}

TEST_F(OverEnet, WithAFifthOfTheDatagramsLostEveryCallArrivesOnceAndInOrder) {
  LossyUdpRelay relay(port, 0.2, 7);
  // Both phones go through the relay, so losses strike both directions of the exchange. The waits
  // are longer than elsewhere because a lost datagram has to be sent again.
  auto a = phone(1, relay.port());
  auto b = phone(2, relay.port());
  a->client->connect(app, ticket(a->user_id));
  b->client->connect(app, ticket(b->user_id));
  pump_until({a.get(), b.get()}, [&] { return a->heard.saw("master") && b->heard.saw("master"); }, 30);
  a->client->create_room("4711" + a->user_id, two_player_room());
  pump_until({a.get()}, [&] { return a->client->in_room(); }, 30);
  b->client->join_room("4711" + a->user_id);
  pump_until({a.get(), b.get()}, [&] { return b->client->in_room() && a->heard.saw("entered 2"); }, 30);
  constexpr int kCalls = 40;
  for (int i = 0; i < kCalls; ++i) {
    a->client->rpc(1, "Reciver", {Value(i)}, RpcTarget::Others);
    b->client->raise_event(1, Array{Value(i)}, EventReceivers::Others);
    a->client->pump();
    b->client->pump();
  }
  // Waits for at least 40, so that a duplicate cannot hang the loop; the exact counts below then
  // reject it, as 41 would pass here and fail there. They also guard the indexing.
  pump_until({a.get(), b.get()}, [&] { return b->heard.calls.size() >= kCalls && a->heard.events.size() >= kCalls; }, 60);
  ASSERT_EQ(b->heard.calls.size(), static_cast<size_t>(kCalls));
  ASSERT_EQ(a->heard.events.size(), static_cast<size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) {
    // Call i must carry the number i, so if 3 and 4 changed places both would fail.
    EXPECT_EQ(b->heard.calls[static_cast<size_t>(i)].args, (Array{Value(i)}));
    EXPECT_EQ(a->heard.events[static_cast<size_t>(i)].content, Value(Array{Value(i)}));
  }
  // Had nothing been dropped, the checks above would say nothing about loss.
  EXPECT_GT(relay.dropped(), 0u);
  EXPECT_EQ(a->client->state(), ClientState::Joined);
  EXPECT_EQ(b->client->state(), ClientState::Joined);
}

}  // namespace
}  // namespace duelrun::room::testing
