// Fuzz target: a room core and a chat core driven over time through several connections.
// The input is a program of small steps (open, close, tick, a request built from a short
// table or decoded from raw bytes); every connection that opens presents a genuine ticket
// first, so the steps reach rooms, relays and private messages rather than stopping at the
// door. Whatever either service sends must encode, decode with its own client's decoder and
// encode to the same bytes again; anything else aborts.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/chat/chat_wire.h"
#include "protocol/clock.h"
#include "protocol/room/room_wire.h"
#include "server/chat/chat_core.h"
#include "server/room/room_core.h"
#include "server/tickets/session_tickets.h"

namespace {

using namespace duelrun;

constexpr std::size_t kConnections = 4;
constexpr const char* kAppId = "fuzz";
constexpr const char* kVersion = "1";

// Reads the program: each call takes bytes from the front; past the end everything reads 0.
class Program {
 public:
  Program(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string_view bytes(std::size_t n) {
    n = std::min(n, size_ - std::min(at_, size_));
    const std::string_view out(reinterpret_cast<const char*>(data_) + at_, n);
    at_ += n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void checkRoom(const room::ServerMessage& message) {
  const std::string wire = room::encode(message);
  const auto decoded = room::decode_server_message(wire);
  if (!decoded || room::encode(decoded.value()) != wire) std::abort();
}

void checkChat(const chat::ChatServerMessage& message) {
  const std::string wire = chat::encode(message);
  const auto decoded = chat::decode_chat_server_message(wire);
  if (!decoded || chat::encode(decoded.value()) != wire) std::abort();
}

std::string player(std::size_t k) { return "player" + std::to_string(k); }

// A request from a short table, so that rooms are created, joined, filled and left often.
room::ClientMessage roomRequest(Program& p) {
  namespace m = room::to_server;
  const std::string name = "room" + std::to_string(p.byte() % 3);
  switch (p.byte() % 12) {
    case 0: return m::JoinLobby{};
    case 1: {
      m::CreateRoom create{name, {}};
      create.options.max_players = p.byte() % 4;
      create.options.player_ttl_ms = (p.byte() % 3) * 1000 - 1000;
      return create;
    }
    case 2: return m::JoinRoom{name};
    case 3: return m::JoinRandomRoom{};
    case 4: return m::LeaveRoom{(p.byte() & 1) != 0};
    case 5: return m::RejoinRoom{name};
    case 6: return m::RemoteCall{p.byte() % 4, "RPC" + std::to_string(p.byte() % 3), {room::Value(int{p.byte()})},
                                 static_cast<room::RpcTarget>(p.byte() % 4)};
    case 7: return m::RaiseEvent{p.byte(), room::Value(std::string(p.bytes(p.byte() % 16))),
                                 static_cast<room::EventReceivers>(p.byte() % 3)};
    case 8: return m::SetRoomProperties{{{std::string(p.bytes(p.byte() % 8)), room::Value(int{p.byte()})}}};
    case 9: return m::Stream{p.byte() % 4, p.byte(), {room::Value(int{p.byte()})}};
    case 10: return m::SetRoomState{(p.byte() & 1) != 0, (p.byte() & 2) != 0};
    default: return m::FindFriends{{player(p.byte() % kConnections)}};
  }
}

room::RoomCoreSettings roomSettings() {
  room::RoomCoreSettings s;
  s.app_id = kAppId;
  return s;
}

chat::ChatCoreSettings chatSettings() {
  chat::ChatCoreSettings s;
  s.app_id = kAppId;
  return s;
}

class World {
 public:
  World()
      : tickets_(std::string(32, 'f'), std::chrono::hours(1)),
        room_(tickets_, clock_, roomSettings()),
        chat_(tickets_, clock_, chatSettings()) {}

  void step(Program& p) {
    const std::size_t k = p.byte() % kConnections;
    switch (p.byte() % 8) {
      case 0: openRoom(k, p); break;
      case 1: closeRoom(k); break;
      case 2: {
        const auto decoded = room::decode_client_message(p.bytes(p.byte()));
        if (decoded && room_id_[k]) room_.receive(room_id_[k], decoded.value());
        break;
      }
      case 3:
        clock_.advance(std::chrono::milliseconds(p.byte() * 50));
        room_.tick();
        chat_.tick();
        break;
      case 4: openChat(k, p); break;
      case 5: closeChat(k); break;
      case 6: {
        if (!chat_id_[k]) break;
        if (p.byte() & 1) {
          const auto decoded = chat::decode_chat_client_message(p.bytes(p.byte()));
          if (decoded) chat_.receive(chat_id_[k], decoded.value());
        } else {
          chat::to_server::SendPrivate send{player(p.byte() % kConnections), room::Value(std::string(p.bytes(p.byte() % 32)))};
          chat_.receive(chat_id_[k], send);
        }
        break;
      }
      default:
        if (room_id_[k]) room_.receive(room_id_[k], roomRequest(p));
        break;
    }
  }

  ~World() {
    for (std::size_t k = 0; k < kConnections; ++k) {
      closeRoom(k);
      closeChat(k);
    }
  }

 private:
  std::string ticketFor(std::size_t k, Program& p) {
    // Now and then a forged or missing ticket, so refusals are exercised too.
    switch (p.byte() % 8) {
      case 0: return "";
      case 1: return "forged." + std::string(p.bytes(8));
      default: return tickets_.issue(player(k), clock_.now_ms());
    }
  }
  void openRoom(std::size_t k, Program& p) {
    closeRoom(k);
    room_id_[k] = room_.open(checkRoom, (p.byte() & 1) != 0);
    room_.receive(room_id_[k], room::to_server::Connect{{kAppId, kVersion, ""}, ticketFor(k, p), 10000});
  }
  void closeRoom(std::size_t k) {
    if (room_id_[k]) room_.close(room_id_[k]);
    room_id_[k] = 0;
  }
  void openChat(std::size_t k, Program& p) {
    closeChat(k);
    chat_id_[k] = chat_.open(checkChat, (p.byte() & 1) != 0);
    chat_.receive(chat_id_[k], chat::to_server::Connect{kAppId, kVersion, ticketFor(k, p), 10000});
  }
  void closeChat(std::size_t k) {
    if (chat_id_[k]) chat_.close(chat_id_[k]);
    chat_id_[k] = 0;
  }

  ManualClock clock_;
  backend::SessionTickets tickets_;
  room::RoomCore room_;
  chat::ChatCore chat_;
  std::array<room::ConnectionId, kConnections> room_id_{};
  std::array<chat::ConnectionId, kConnections> chat_id_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Program program(data, size);
  World world;
  for (int steps = 0; steps < 4096 && !program.done(); ++steps) world.step(program);
  return 0;
}
