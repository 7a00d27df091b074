// Hostile clients against a real duelrun-server on free ports: swarms of ENet peers that never
// present a ticket (raw ENet hosts bound to 127.0.0.2 and up, one socket per address), and an
// authenticated client flooding buffered calls. Honest phones on 127.0.0.1 keep being served, and
// two bots race through the daemon to the end.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/chat/enet_chat_client.h"
#include "platform/room/enet_room_client.h"
#include "protocol/room/room_wire.h"
#include "room_test_support.h"
#include "server/tickets/session_tickets.h"
#include "server/tickets/ticket_key_file.h"
#include "sim/commands.h"
#include "tests/backend/daemon_process.h"

namespace duelrun::room::testing {
namespace {

using backend::testing::DaemonProcess;
using Clock = std::chrono::steady_clock;

class DataDir {
 public:
  DataDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "duelrun-hostile-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~DataDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A daemon on free ports, and tickets signed with its key.
struct Daemon {
  explicit Daemon(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--data", (dir.path() / "data").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    process = std::make_unique<DaemonProcess>(args);
    const auto line = process->ready_line();
    if (line && line->contains("room_port")) {
      backend_port = (*line)["backend_port"].get<int>();
      room_port = (*line)["room_port"].get<int>();
      chat_port = (*line)["chat_port"].get<int>();
    }
    tickets = std::make_unique<backend::SessionTickets>(
        backend::load_or_create_ticket_key(dir.path() / "data" / "ticket-signing.key"), std::chrono::hours(1));
  }
  std::string ticket(int n) const { return tickets->issue(user(n), SystemClock().now_ms()); }

  DataDir dir;
  std::unique_ptr<DaemonProcess> process;
  std::unique_ptr<backend::SessionTickets> tickets;
  int backend_port = 0, room_port = 0, chat_port = 0;
};

// Raw ENet peers from one local address that connect and never say a word; a peer the service
// drops or that gives up connecting tries again at once.
class Swarm {
 public:
  Swarm(const std::string& from, int port, std::size_t peers) : peers_(peers) {
    ENetAddress local{};
    enet_address_set_host(&local, from.c_str());
    host_ = enet_host_create(&local, peers, 2, 0, 0);
    enet_address_set_host(&target_, "127.0.0.1");
    target_.port = static_cast<enet_uint16>(port);
    if (host_ == nullptr) return;
    state_.assign(peers, State::Idle);
    for (std::size_t i = 0; i < peers; ++i) dial(i);
  }
  ~Swarm() {
    if (host_ != nullptr) enet_host_destroy(host_);
  }
  bool ok() const { return host_ != nullptr; }

  void pump() {
    ENetEvent event;
    while (enet_host_service(host_, &event, 0) > 0) {
      const auto i = static_cast<std::size_t>(event.peer - host_->peers);
      if (event.type == ENET_EVENT_TYPE_CONNECT) {
        state_[i] = State::Connected;
        ++connects_;
        peak_ = std::max(peak_, ++connected_);
      } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        if (state_[i] == State::Connected) {
          --connected_;
          ++dropped_;
        }
        state_[i] = State::Idle;
        dial(i);
      } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        auto m = decode_server_message(
            std::string_view(reinterpret_cast<const char*>(event.packet->data), event.packet->dataLength));
        if (m && std::holds_alternative<to_client::OperationFailed>(m.value())) ++refusals_;
        enet_packet_destroy(event.packet);
      }
    }
  }
  ENetPeer* connected_peer() {
    for (std::size_t i = 0; i < state_.size(); ++i)
      if (state_[i] == State::Connected) return &host_->peers[i];
    return nullptr;
  }
  void send(ENetPeer* peer, const ClientMessage& message) {
    const auto bytes = encode(message);
    enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
  }

  int connected() const { return connected_; }
  int peak_connected() const { return peak_; }  // at once
  int connects() const { return connects_; }
  int dropped() const { return dropped_; }  // by the service, after connecting
  int refusals() const { return refusals_; }  // OperationFailed answers heard

 private:
  enum class State { Idle, Connecting, Connected };
  void dial(std::size_t) {
    // enet_host_connect takes the first free slot, which is the one just freed.
    if (ENetPeer* p = enet_host_connect(host_, &target_, 2, 0)) {
      // Short of a reply, ENet gives a handshake up after about a second, and the swarm dials again.
      enet_peer_timeout(p, 32, 1000, 1000);
      state_[static_cast<std::size_t>(p - host_->peers)] = State::Connecting;
    }
  }

  std::size_t peers_;
  ENetHost* host_ = nullptr;
  ENetAddress target_{};
  std::vector<State> state_;
  int connected_ = 0, peak_ = 0, connects_ = 0, dropped_ = 0, refusals_ = 0;
};

// Swarms pumped on their own thread for as long as the object lives.
class SwarmThread {
 public:
  SwarmThread(int port, int addresses, std::size_t total_peers) {
    for (int a = 0; a < addresses; ++a) {
      const std::size_t share = total_peers / addresses + (static_cast<std::size_t>(a) < total_peers % addresses);
      swarms_.push_back(std::make_unique<Swarm>("127.0.0." + std::to_string(2 + a), port, share));
    }
    thread_ = std::thread([this] {
      while (!stop_) {
        for (auto& s : swarms_) s->pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~SwarmThread() { finish(); }
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const {
    for (const auto& s : swarms_)
      if (!s->ok()) return false;
    return true;
  }
  const std::vector<std::unique_ptr<Swarm>>& swarms() const { return swarms_; }

 private:
  std::vector<std::unique_ptr<Swarm>> swarms_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

template <class Pred>
bool pump_until(const std::vector<RoomClient*>& rooms, const std::vector<chat::ChatClient*>& chats, Pred done,
                int seconds = 20) {
  const auto give_up = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() > give_up) return false;
    for (auto* r : rooms) r->pump();
    for (auto* c : chats) c->service();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct ChatHeard final : chat::ChatListener {
  int messages = 0;
  void on_private_message(const std::string&, const Value&, const std::string&) override { ++messages; }
};

const AppSettings kApp{"duelrun", "1.05", "eu"};
constexpr int kPendingPerAddress = 8;  // the daemon's default

TEST(HostileEnet, StrangersFillingEverySlotLeaveTheReserveToAPlayerWithATicket) {
  // 32 slots, 8 of them kept; six addresses of strangers may hold 48 ticketless peers between
  // them and wait a minute each for a ticket that never comes.
  Daemon daemon({"--max-peers", "32", "--peer-reserve", "8", "--ticket-wait-ms", "60000"});
  ASSERT_GT(daemon.room_port, 0);
  SwarmThread room_swarm(daemon.room_port, 6, 48);
  SwarmThread chat_swarm(daemon.chat_port, 6, 48);
  ASSERT_TRUE(room_swarm.ok() && chat_swarm.ok());
  const auto connected = [](const SwarmThread& swarm) {
    int n = 0;
    for (const auto& s : swarm.swarms()) n += s->connected();
    return n;
  };
  // The strangers hold every slot they can before the player comes: the host is full, or has
  // already dropped some of them to keep its reserve.
  const auto connects = [](const SwarmThread& swarm) {
    int n = 0;
    for (const auto& s : swarm.swarms()) n += s->connects();
    return n;
  };
  const auto pressed = [&](const SwarmThread& swarm) { return connected(swarm) >= 32 || connects(swarm) > 32; };
  for (int i = 0; i < 4000 && !(pressed(room_swarm) && pressed(chat_swarm)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(pressed(room_swarm) && pressed(chat_swarm));

  EnetRoomClient phone("127.0.0.1", daemon.room_port);
  chat::EnetChatClient chat("127.0.0.1", daemon.chat_port);
  phone.connect(kApp, daemon.ticket(1));
  chat.connect("duelrun", "1.05", daemon.ticket(1));
  EXPECT_TRUE(pump_until({&phone}, {&chat}, [&] { return phone.is_connected_and_ready() && chat.can_chat(); }))
      << "room " << phone.is_connected_and_ready() << ", chat " << chat.can_chat();
  room_swarm.finish();
  chat_swarm.finish();
  int dropped = 0;
  for (const auto& s : room_swarm.swarms()) dropped += s->dropped();
  EXPECT_GT(dropped, 0) << "strangers made way";
}

TEST(HostileEnet, TicketlessSwarmsTakeNeitherTheRoomNorTheChatService) {
  Daemon daemon;
  ASSERT_GT(daemon.room_port, 0);
  // 4,095 peers on each service, as many as it has slots, from eight addresses.
  SwarmThread room_swarm(daemon.room_port, 8, 4095);
  SwarmThread chat_swarm(daemon.chat_port, 8, 4095);
  ASSERT_TRUE(room_swarm.ok() && chat_swarm.ok());
  std::this_thread::sleep_for(std::chrono::seconds(2));

  EnetRoomClient a("127.0.0.1", daemon.room_port), b("127.0.0.1", daemon.room_port);
  Recorder heard_a, heard_b;
  a.add_listener(&heard_a);
  b.add_listener(&heard_b);
  a.connect(kApp, daemon.ticket(1));
  b.connect(kApp, daemon.ticket(2));
  chat::EnetChatClient chat_a("127.0.0.1", daemon.chat_port), chat_b("127.0.0.1", daemon.chat_port);
  ChatHeard chat_heard;
  chat_b.add_listener(&chat_heard);
  chat_a.connect("duelrun", "1.05", daemon.ticket(1));
  chat_b.connect("duelrun", "1.05", daemon.ticket(2));
  const std::vector<RoomClient*> rooms{&a, &b};
  const std::vector<chat::ChatClient*> chats{&chat_a, &chat_b};

  ASSERT_TRUE(pump_until(rooms, chats, [&] {
    return a.is_connected_and_ready() && b.is_connected_and_ready() && chat_a.can_chat() && chat_b.can_chat();
  }));
  a.create_room("4711" + user(1), two_player_room());
  ASSERT_TRUE(pump_until(rooms, chats, [&] { return a.in_room(); }));
  b.join_room("4711" + user(1));
  ASSERT_TRUE(pump_until(rooms, chats, [&] { return b.in_room(); }));
  a.rpc(1, "FG", {Value(user(1))}, RpcTarget::AllBufferedViaServer);
  chat_a.send_private_message(user(2), Value("race?"));
  ASSERT_TRUE(pump_until(rooms, chats, [&] { return heard_b.calls.size() == 1 && chat_heard.messages == 1; }));

  // Past the ticket wait: peers that got in without a ticket were dropped again.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  ASSERT_TRUE(pump_until(rooms, chats, [&] { return a.is_connected_and_ready() && b.in_room(); }));
  room_swarm.finish();
  chat_swarm.finish();
  for (const auto* swarms : {&room_swarm.swarms(), &chat_swarm.swarms()}) {
    for (const auto& s : *swarms) {
      EXPECT_GT(s->connects(), 0);
      EXPECT_GT(s->dropped(), 0);
      // A swarm counts a peer the service reset mid-handshake (without a word) as connected until
      // its own time-out, so it may see a few more than the service holds; without the bound it
      // would see every one of its 512.
      EXPECT_LE(s->peak_connected(), 2 * kPendingPerAddress);
    }
  }
}

TEST(HostileEnet, ABotRaceThroughTheDaemonEndsWhileSwarmsPress) {
  Daemon daemon;
  ASSERT_GT(daemon.room_port, 0);
  SwarmThread room_swarm(daemon.room_port, 8, 4095);
  SwarmThread chat_swarm(daemon.chat_port, 8, 4095);
  ASSERT_TRUE(room_swarm.ok() && chat_swarm.ok());

  sim::Options o;
  o.command = "race";
  o.server = "127.0.0.1:" + std::to_string(daemon.backend_port);
  o.seed = 2;
  o.seconds = 14;  // the bots stop dodging then
  ::testing::internal::CaptureStdout();
  const int rc = sim::runRace(o);
  std::stringstream out(::testing::internal::GetCapturedStdout());
  EXPECT_EQ(rc, 0);
  int reported = 0;
  for (std::string line; std::getline(out, line);) {
    const auto phone = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(phone.is_discarded()) << line;
    EXPECT_TRUE(phone["back_in_hub"].get<bool>()) << line;
    reported += phone["reported"].get<bool>();
  }
  EXPECT_GE(reported, 1) << "at least the winner's report counted";
}

TEST(HostileEnet, PendingPeersAreCountedPerAddressAndATicketFreesTheirPlace) {
  Daemon daemon({"--pending-per-address", "3", "--ticket-wait-ms", "60000"});
  ASSERT_GT(daemon.room_port, 0);
  Swarm first("127.0.0.2", daemon.room_port, 20);
  Swarm second("127.0.0.3", daemon.room_port, 20);
  ASSERT_TRUE(first.ok() && second.ok());
  auto pump_for = [&](std::chrono::milliseconds span) {
    for (const auto end = Clock::now() + span; Clock::now() < end;) {
      first.pump();
      second.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  pump_for(std::chrono::seconds(3));
  EXPECT_EQ(first.connected(), 3);
  EXPECT_EQ(second.connected(), 3);

  // One peer of the first address presents a ticket: it stays, and another peer takes its place.
  ENetPeer* peer = first.connected_peer();
  ASSERT_NE(peer, nullptr);
  first.send(peer, to_server::Connect{kApp, daemon.ticket(1), 20000});
  pump_for(std::chrono::seconds(4));
  EXPECT_EQ(first.connected(), 4);
  EXPECT_EQ(first.dropped(), 0);
  EXPECT_EQ(second.connected(), 3);
}

TEST(HostileEnet, AnAdmittedPhoneKeepsItsOwnTimeOutPastTheTicketWait) {
  Daemon daemon({"--ticket-wait-ms", "500"});
  ASSERT_GT(daemon.room_port, 0);
  EnetRoomClient phone("127.0.0.1", daemon.room_port);
  Recorder heard;
  phone.add_listener(&heard);
  phone.connect(kApp, daemon.ticket(1));
  ASSERT_TRUE(pump_until({&phone}, {}, [&] { return phone.is_connected_and_ready(); }));
  phone.set_disconnect_timeout(20000);  // the hub's
  phone.create_room("hub", two_player_room());
  ASSERT_TRUE(pump_until({&phone}, {}, [&] { return phone.in_room(); }));
  // The phone stops reading its socket for longer than ENet's own default time-out.
  std::this_thread::sleep_for(std::chrono::seconds(8));
  phone.rpc(1, "Reciver", {}, RpcTarget::AllViaServer);
  ASSERT_TRUE(pump_until({&phone}, {}, [&] { return heard.calls.size() == 1; }));
  EXPECT_TRUE(phone.in_room());
  EXPECT_FALSE(heard.saw("disconnected ServerTimeout"));
}

// An authenticated raw client sends 10,000 buffered calls a second for six seconds: a joiner
// finds the room's buffer at its bound, and the flooder was told.
TEST(HostileEnet, ABufferedCallFloodIsRefusedPastTheBound) {
  Daemon daemon;
  ASSERT_GT(daemon.room_port, 0);
  Swarm flooder("127.0.0.2", daemon.room_port, 1);
  ASSERT_TRUE(flooder.ok());
  const auto pump = [&](std::chrono::milliseconds span) {
    for (const auto end = Clock::now() + span; Clock::now() < end;) {
      flooder.pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  pump(std::chrono::milliseconds(500));
  ENetPeer* peer = flooder.connected_peer();
  ASSERT_NE(peer, nullptr);
  flooder.send(peer, to_server::Connect{kApp, daemon.ticket(1), 20000});
  RoomOptions options = two_player_room();
  options.max_players = 3;
  flooder.send(peer, to_server::CreateRoom{"flooded", options});
  pump(std::chrono::milliseconds(200));
  for (int tenth = 0; tenth < 60; ++tenth) {
    for (int i = 0; i < 1000; ++i)
      flooder.send(peer, to_server::RemoteCall{1, "FruitPickedRPC", {Value(user(1)), Value(i)}, RpcTarget::AllBufferedViaServer});
    pump(std::chrono::milliseconds(100));
  }
  pump(std::chrono::seconds(1));

  EnetRoomClient joiner("127.0.0.1", daemon.room_port);
  Recorder heard;
  joiner.add_listener(&heard);
  joiner.connect(kApp, daemon.ticket(2));
  ASSERT_TRUE(pump_until({&joiner}, {}, [&] { return joiner.is_connected_and_ready(); }));
  joiner.join_room("flooded");
  ASSERT_TRUE(pump_until({&joiner}, {}, [&] { return joiner.in_room(); }));
  pump_until({&joiner}, {}, [&] { return heard.calls.size() >= RoomLimits{}.max_cached_messages; });
  pump_until({&joiner}, {}, [] { return false; }, 1);
  EXPECT_EQ(heard.calls.size(), RoomLimits{}.max_cached_messages);
  EXPECT_GT(flooder.refusals(), 0);
}

}  // namespace
}  // namespace duelrun::room::testing
