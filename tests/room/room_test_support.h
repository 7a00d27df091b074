// A small world for room tests: one core on a hand-driven clock, phones with recording listeners.
// settle() advances time in 10 ms steps and pumps every phone, as the game's frames would.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "in_process/in_process_room_client.h"
#include "in_process/local_room_server.h"
#include "protocol/clock.h"
#include "server/room/room_core.h"
#include "server/tickets/session_tickets.h"

namespace duelrun::room::testing {

// Parentheses, not braces: std::string{32, 'k'} would hold two characters instead of 32 bytes.
inline const std::string kTicketKey(32, 'k');

// Every callback as one line of text, so a test can compare whole sequences.
struct Recorder final : RoomListener {
  // Connection, lobby, room, property and failure callbacks add lines here. Calls, events,
  // objects, streams and friend lists go only to their own containers, so comparing the whole log
  // ignores that traffic and does not show where it fell between the lines.
  std::vector<std::string> log;
  std::vector<RemoteCall> calls;
  std::vector<CustomEvent> events;
  std::vector<StreamRecord> streams;
  std::vector<NetworkedObject> created;
  std::vector<ViewId> destroyed;
  std::vector<FriendInfo> friends;
  // These two keep only the latest cause and error; a later success does not reset them.
  DisconnectCause last_cause = DisconnectCause::None;
  ErrorCode last_error = ErrorCode::Ok;

  void on_connected_to_master() override { log.push_back("master"); }
  void on_disconnected(DisconnectCause c) override {
    last_cause = c;
    log.push_back("disconnected " + std::string(disconnect_cause_name(c)));
  }
  void on_joined_lobby() override { log.push_back("lobby"); }
  void on_created_room() override { log.push_back("created"); }
  void on_create_room_failed(ErrorCode c, const std::string&) override { fail("create failed", c); }
  void on_joined_room() override { log.push_back("joined"); }
  void on_join_room_failed(ErrorCode c, const std::string&) override { fail("join failed", c); }
  void on_join_random_failed(ErrorCode c, const std::string&) override { fail("random failed", c); }
  void on_left_room() override { log.push_back("left"); }
  void on_player_entered(const Player& p) override { log.push_back("entered " + std::to_string(p.actor)); }
  void on_player_left(const Player& p, bool inactive) override {
    log.push_back("player left " + std::to_string(p.actor) + (inactive ? " inactive" : ""));
  }
  void on_master_client_switched(const Player& p) override { log.push_back("master is " + std::to_string(p.actor)); }
  void on_room_properties_changed(const Map& changes) override { log.push_back("properties " + to_debug_string(changes)); }
  void on_remote_call(const RemoteCall& c) override { calls.push_back(c); }
  void on_event(const CustomEvent& e) override { events.push_back(e); }
  void on_object_created(const NetworkedObject& o, std::int64_t) override { created.push_back(o); }
  void on_object_destroyed(ViewId v) override { destroyed.push_back(v); }
  void on_stream(const StreamRecord& r) override { streams.push_back(r); }
  // Replaces the list, where the other collections append, so friends holds just the last answer.
  void on_friend_list_updated(const std::vector<FriendInfo>& f) override { friends = f; }
  void on_operation_failed(Operation o, ErrorCode c, const std::string&) override {
    fail(std::string(operation_name(o)) + " failed", c);
  }
  // The failure callbacks end here, their message text dropped. on_join_random_failed passes
  // "random failed", so the code NoRandomMatchFound is logged as "random failed
  // NoRandomMatchFound".
  void fail(const std::string& what, ErrorCode c) {
    last_error = c;
    log.push_back(what + " " + std::string(error_code_name(c)));
  }
  // Matches a whole line anywhere in the log, so a line left by an earlier step also counts.
  bool saw(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.method);
    return out;
  }
};

struct Phone {
  std::unique_ptr<RoomClient> client;
  Recorder heard;
  std::string user_id;
  // Null when the client is of another kind; new_phone() makes in-process ones.
  InProcessRoomClient* local() { return dynamic_cast<InProcessRoomClient*>(client.get()); }
  RoomClient* operator->() { return client.get(); }
};

// Sixteen zero-padded hex digits and the terminating NUL fill the 17 bytes: user(10) gives
// "000000000000000a".
inline std::string user(int n) {
  char text[17];
  std::snprintf(text, sizeof text, "%016x", n);
  return text;
}

inline RoomOptions two_player_room() {
  RoomOptions o;
  o.max_players = 2;
  o.publish_user_ids = true;
  o.player_ttl_ms = 1000;
  return o;
}

class RoomWorld {
 public:
  RoomWorld() = default;
  // A core that records races in `races`.
  explicit RoomWorld(backend::RaceRecordSink& races) : core{tickets, clock, settings(&races)} {}
  // Static because it runs while core is still being initialised, when there is no finished object
  // to read from.
  static RoomCoreSettings settings(backend::RaceRecordSink* races = nullptr) {
    RoomCoreSettings s;
    s.app_id = "duelrun";
    s.race_records = races;
    return s;
  }
  // The order of declaration matters: core is built from tickets and clock, and server from core.
  // phones comes after them, so the clients are destroyed while the server they were made with
  // still exists.
  ManualClock clock;
  backend::SessionTickets tickets{kTicketKey, std::chrono::hours(1)};
  RoomCore core{tickets, clock, settings()};
  LocalRoomServer server{core, clock};
  // Held by pointer so that growth of the vector never moves a Phone: its client was given the
  // address of its recorder, and tests keep the references that new_phone() returns.
  std::vector<std::unique_ptr<Phone>> phones;
  AppSettings app{"duelrun", "1.05", "eu"};

  // A phone that is not connected yet.
  Phone& new_phone(int n) {
    auto phone = std::make_unique<Phone>();
    phone->client = std::make_unique<InProcessRoomClient>(server);
    phone->user_id = user(n);
    phone->client->add_listener(&phone->heard);
    phones.push_back(std::move(phone));
    return *phones.back();
  }
  // Stamped with the hand-driven clock, not wall time, so tickets and core share one notion of
  // now.
  std::string ticket_for(const std::string& user_id) { return tickets.issue(user_id, clock.now_ms()); }
  // Connected and in the lobby.
  Phone& phone_in_lobby(int n) {
    // Connecting has to settle before the lobby is asked for. Both settles pump every phone in the
    // world, so the logs of earlier phones can grow here too.
    Phone& p = new_phone(n);
    p->connect(app, ticket_for(p.user_id));
    settle();
    p->join_lobby();
    settle();
    return p;
  }
  // The clock moves before the pumps, so each pump runs at the new time. Only whole steps are
  // made: 205 takes 21 of them, 210 ms in all, and zero or less does nothing.
  void settle(int ms = 200) {
    for (int t = 0; t < ms; t += 10) {
      clock.advance(std::chrono::milliseconds(10));
      for (auto& p : phones) p->client->pump();
    }
  }
};

}  // namespace duelrun::room::testing
