// duelrun-server with several room and chat shards, and a room daemon apart from its back-end:
// quick match and friend challenges cross shards, and races pay whichever shard or daemon hosted
// them, the records reaching a back-end elsewhere only with the deployment's service key.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/chat/enet_chat_client.h"
#include "platform/room/enet_room_client.h"
#include "room_test_support.h"
#include "tests/backend/backend_test_support.h"
#include "server/daemon/internal_routes.h"
#include "protocol/backend/race_record_json.h"
#include "server/daemon/service_key.h"
#include "tests/backend/daemon_process.h"

namespace duelrun::room::testing {
namespace {

using backend::FunctionArgs;
using backend::testing::DaemonProcess;
using backend::testing::TempDir;
using Phone = backend::testing::Phone;

// Pumps every room and chat client until `done`, for at most 20 s.
template <class Pred>
bool pump_until(const std::vector<RoomClient*>& rooms, const std::vector<chat::ChatClient*>& chats, Pred done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    for (auto* r : rooms) r->pump();
    for (auto* c : chats) c->service();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

FunctionArgs report(const std::string& room, const std::string& winner, const std::string& loser) {
  return {{"match_id", room}, {"winner_id", winner}, {"loser_id", loser}, {"winner_Score", "1500"},
          {"loser_score", "500"}};
}

RoomOptions quick_match_room() {
  RoomOptions o = two_player_room();
  o.visible = true;
  return o;
}

std::vector<int> ports(const nlohmann::json& ready, const char* key) { return ready.at(key).get<std::vector<int>>(); }

struct Racers {
  std::string a_id, b_id, a_ticket, b_ticket;
};

Racers sign_up_two(Phone& a, Phone& b) {
  Racers r;
  r.a_id = a.sign_up("device-a", "AlphaOne");
  r.b_id = b.sign_up("device-b", "BravoTwo");
  for (Phone* p : {&a, &b}) EXPECT_TRUE(p->call("CompleteRegisteration").ok());
  r.a_ticket = a.login("device-a", false).value().session_ticket;
  r.b_ticket = b.login("device-b", false).value().session_ticket;
  return r;
}

// Phone a waits in a new room on its shard; phone b, on another, quick-matches into it and ends
// the race. Returns the room's name, empty on failure.
std::string quick_match_and_finish(EnetRoomClient& ra, EnetRoomClient& rb, const Racers& r) {
  const AppSettings app{"duelrun", "1.05", "eu"};
  Recorder heard_a, heard_b;
  ra.add_listener(&heard_a);
  rb.add_listener(&heard_b);
  const std::vector<RoomClient*> rooms{&ra, &rb};
  ra.connect(app, r.a_ticket);
  rb.connect(app, r.b_ticket);
  EXPECT_TRUE(pump_until(rooms, {}, [&] { return ra.is_connected_and_ready() && rb.is_connected_and_ready(); }));
  ra.join_random_room();
  EXPECT_TRUE(pump_until(rooms, {}, [&] { return heard_a.saw("random failed NoRandomMatchFound"); }));
  ra.create_room("", quick_match_room());
  EXPECT_TRUE(pump_until(rooms, {}, [&] { return ra.in_room(); }));
  rb.join_random_room();
  EXPECT_TRUE(pump_until(rooms, {}, [&] { return rb.in_room() && heard_a.saw("entered 2"); }));
  if (!ra.in_room() || !rb.in_room()) return {};
  EXPECT_EQ(rb.room()->name, ra.room()->name);
  EXPECT_EQ(heard_b.log, (std::vector<std::string>{"master", "joined"})) << "the move between shards is silent";
  // Both ways through the room's shard, then b's last life goes.
  ra.rpc(1, "GH", {Value(1)}, RpcTarget::Others);
  rb.rpc(1, "GH", {Value(2)}, RpcTarget::Others);
  EXPECT_TRUE(pump_until(rooms, {}, [&] { return heard_a.calls.size() == 1 && heard_b.calls.size() == 1; }));
  rb.rpc(1, "FG", {Value(r.a_id)}, RpcTarget::AllBufferedViaServer);
  EXPECT_TRUE(pump_until(rooms, {}, [&] { return heard_a.calls.size() == 2 && heard_b.calls.size() == 2; }));
  ra.remove_listener(&heard_a);
  rb.remove_listener(&heard_b);
  return ra.room()->name;
}

// Both phones report as they do; `settle` allows for a record still on its way to the back-end.
void expect_paid(Phone& a, Phone& b, const Racers& r, const std::string& room, std::chrono::milliseconds settle) {
  const auto give_up = std::chrono::steady_clock::now() + settle;
  nlohmann::json won;
  for (;;) {
    auto answer = a.call("Match_Result", report(room, r.a_id, r.b_id));
    ASSERT_TRUE(answer.ok()) << backend::testing::describe(answer);
    won = answer.value();
    if (won["Counted"] == true || std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(won["Counted"], true) << won.dump();
  EXPECT_EQ(won["CoinsGranted"], 50);
  auto lost = b.call("Match_Result", report(room, r.b_id, r.a_id));
  ASSERT_TRUE(lost.ok());
  EXPECT_EQ(lost.value()["Outcome"], "loss");
  EXPECT_EQ(a.coins(), 150 + 50);
  EXPECT_EQ(b.coins(), 150 + 10);
}

TEST(DaemonShards, TheLobbySpreadsPhonesOverShardsAndQuickMatchPairsThemAndTheRacePays) {
  TempDir dir;
  DaemonProcess daemon({"--data", (dir.path() / "data").string(), "--room-shards", "2", "--chat-shards", "2"});
  const auto ready = daemon.ready_line();
  ASSERT_TRUE(ready) << daemon.all_stderr();
  const auto room_ports = ports(*ready, "room_ports");
  ASSERT_EQ(room_ports.size(), 2u);
  EXPECT_EQ(ports(*ready, "chat_ports").size(), 2u);
  EXPECT_EQ((*ready)["room_port"], room_ports[0]);
  EXPECT_EQ((*ready)["chat_port"], ports(*ready, "chat_ports")[0]);
  EXPECT_NE(room_ports[0], room_ports[1]);

  const int port = (*ready)["backend_port"].get<int>();
  Phone a(backend::testing::http_client_on(port)), b(backend::testing::http_client_on(port));
  const Racers r = sign_up_two(a, b);
  // Each phone connects where the back-end's lobby route names: the least-loaded shards, and
  // the two logins in a row go to different ones.
  const auto where = [&](Phone& p) {
    auto& http = dynamic_cast<backend::HttpBackendClient&>(p.client());
    const auto lobby = backend::testing::wait_for<backend::LobbyServices>(
        http, [&](auto ok, auto fail) { http.get_lobby_services(ok, fail); });
    EXPECT_TRUE(lobby.ok());
    return lobby.ok() ? lobby.value() : backend::LobbyServices{};
  };
  const auto lobby_a = where(a), lobby_b = where(b);
  EXPECT_NE(lobby_a.room, lobby_b.room);
  EXPECT_NE(lobby_a.chat, lobby_b.chat);
  const auto port_of = [](const std::string& address) { return std::stoi(address.substr(address.rfind(':') + 1)); };
  for (const auto* lobby : {&lobby_a, &lobby_b}) {
    EXPECT_NE(std::find(room_ports.begin(), room_ports.end(), port_of(lobby->room)), room_ports.end()) << lobby->room;
    const auto chat_ports = ports(*ready, "chat_ports");
    EXPECT_NE(std::find(chat_ports.begin(), chat_ports.end(), port_of(lobby->chat)), chat_ports.end()) << lobby->chat;
  }
  EnetRoomClient ra("127.0.0.1", port_of(lobby_a.room)), rb("127.0.0.1", port_of(lobby_b.room));
  const std::string room = quick_match_and_finish(ra, rb, r);
  ASSERT_FALSE(room.empty());
  expect_paid(a, b, r, room, std::chrono::milliseconds(0));
}

TEST(DaemonShards, AFriendChallengeCrossesRoomAndChatShards) {
  TempDir dir;
  DaemonProcess daemon({"--data", (dir.path() / "data").string(), "--room-shards", "2", "--chat-shards", "2"});
  const auto ready = daemon.ready_line();
  ASSERT_TRUE(ready) << daemon.all_stderr();
  const int port = (*ready)["backend_port"].get<int>();
  const auto room_ports = ports(*ready, "room_ports");
  const auto chat_ports = ports(*ready, "chat_ports");
  Phone a(backend::testing::http_client_on(port)), b(backend::testing::http_client_on(port));
  const Racers r = sign_up_two(a, b);

  const AppSettings app{"duelrun", "1.05", "eu"};
  EnetRoomClient ra("127.0.0.1", room_ports[0]), rb("127.0.0.1", room_ports[1]);
  chat::EnetChatClient ca("127.0.0.1", chat_ports[0]), cb("127.0.0.1", chat_ports[1]);
  Recorder heard_a, heard_b;
  ra.add_listener(&heard_a);
  rb.add_listener(&heard_b);
  struct Inbox final : chat::ChatListener {
    std::vector<std::string> texts;
    void on_private_message(const std::string&, const chat::Value& message, const std::string&) override {
      texts.push_back(to_debug_string(message));
    }
  } inbox_b;
  cb.add_listener(&inbox_b);
  const std::vector<RoomClient*> rooms{&ra, &rb};
  const std::vector<chat::ChatClient*> chats{&ca, &cb};
  ra.connect(app, r.a_ticket);
  rb.connect(app, r.b_ticket);
  ca.connect("duelrun", "1.05", r.a_ticket);
  cb.connect("duelrun", "1.05", r.b_ticket);
  ASSERT_TRUE(pump_until(rooms, chats, [&] {
    return ra.is_connected_and_ready() && rb.is_connected_and_ready() && ca.can_chat() && cb.can_chat();
  }));

  // b sees a online from the other shard, a invites b over the other chat shard, b joins by name.
  rb.find_friends({r.a_id});
  ASSERT_TRUE(pump_until(rooms, chats, [&] { return !heard_b.friends.empty(); }));
  EXPECT_EQ(heard_b.friends, (std::vector<FriendInfo>{{r.a_id, true, ""}}));
  RoomOptions challenge = two_player_room();
  challenge.visible = false;
  challenge.expected_users = {r.a_id, r.b_id};
  const std::string name = "challenge-" + r.a_id;
  ra.create_room(name, challenge);
  ASSERT_TRUE(pump_until(rooms, chats, [&] { return ra.in_room(); }));
  ASSERT_TRUE(ca.send_private_message(r.b_id, Value(Array{Value("invite"), Value(name)})));
  ASSERT_TRUE(pump_until(rooms, chats, [&] { return !inbox_b.texts.empty(); }));
  EXPECT_EQ(inbox_b.texts.front(), "[\"invite\",\"" + name + "\"]");
  rb.join_room(name);
  ASSERT_TRUE(pump_until(rooms, chats, [&] { return rb.in_room() && heard_a.saw("entered 2"); }));
  EXPECT_EQ(heard_b.log, (std::vector<std::string>{"master", "joined"}));
}

void write_secret(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file) << text << "\n";
  ::chmod(file.c_str(), 0600);
}

TEST(DaemonShards, ARoomDaemonApartFromTheBackEndHandsOverItsRecordsWithTheServiceKey) {
  TempDir dir;
  const auto key = dir.path() / "service.key";
  const auto wrong_key = dir.path() / "wrong.key";
  const auto ticket_key = dir.path() / "ticket.key";
  write_secret(key, "a-deployment-secret-of-some-length");
  write_secret(wrong_key, "not-the-deployment-secret-at-all");
  DaemonProcess backend_daemon({"--data", (dir.path() / "data").string(), "--services", "backend", "--service-key",
                                key.string(), "--ticket-key", ticket_key.string(), "--drain-seconds", "0"});
  const auto backend_ready = backend_daemon.ready_line();
  ASSERT_TRUE(backend_ready) << backend_daemon.all_stderr();
  EXPECT_FALSE(backend_ready->contains("room_port"));
  const int port = (*backend_ready)["backend_port"].get<int>();
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  DaemonProcess rooms({"--services", "room", "--room-shards", "2", "--ticket-key", ticket_key.string(), "--backend",
                       url, "--service-key", key.string(), "--drain-seconds", "0"});
  DaemonProcess strangers({"--services", "room", "--ticket-key", ticket_key.string(), "--backend", url,
                           "--service-key", wrong_key.string(), "--drain-seconds", "0"});
  const auto rooms_ready = rooms.ready_line();
  const auto strangers_ready = strangers.ready_line();
  ASSERT_TRUE(rooms_ready && strangers_ready);
  EXPECT_FALSE(rooms_ready->contains("backend_port"));
  EXPECT_FALSE(rooms_ready->contains("chat_port"));

  Phone a(backend::testing::http_client_on(port)), b(backend::testing::http_client_on(port));
  const Racers r = sign_up_two(a, b);
  {
    // A record the back-end refused pays nothing: that daemon lacks the deployment's key.
    const int p = (*strangers_ready)["room_port"].get<int>();
    EnetRoomClient ra("127.0.0.1", p), rb("127.0.0.1", p);
    const std::string room = quick_match_and_finish(ra, rb, r);
    ASSERT_FALSE(room.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto answer = a.call("Match_Result", report(room, r.a_id, r.b_id));
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer.value()["Counted"], false);
    ra.disconnect();
    rb.disconnect();
    ra.pump();
    rb.pump();
  }
  const auto room_ports = ports(*rooms_ready, "room_ports");
  EnetRoomClient ra("127.0.0.1", room_ports[1]), rb("127.0.0.1", room_ports[0]);
  const std::string room = quick_match_and_finish(ra, rb, r);
  ASSERT_FALSE(room.empty());
  expect_paid(a, b, r, room, std::chrono::milliseconds(2000));

  for (auto* d : {&rooms, &strangers, &backend_daemon}) {
    d->signal(SIGTERM);
    EXPECT_EQ(d->wait_for_exit(), 0);
    const std::string err = d->all_stderr();
    EXPECT_EQ(err.find("deployment-secret"), std::string::npos) << "the service key is never logged";
  }
}

TEST(InternalRoutes, OnlyTheWholeServiceKeyOpensThemAndOnlyAWholeRecordIsTaken) {
  struct Sink final : backend::RaceRecordSink {
    std::vector<backend::RaceRecord> records;
    void record_race(const backend::RaceRecord& r) override { records.push_back(r); }
  } sink;
  const std::string key = "0123456789abcdef";
  backend::RaceRecord record;
  record.instance_id = "i-1";
  record.room_name = "room-1";
  record.created_ms = 5;
  record.racers = {{"aaaaaaaaaaaaaaaa", 2, 1500}, {"bbbbbbbbbbbbbbbb", std::nullopt, std::nullopt}};
  record.finish_calls = {{"bbbbbbbbbbbbbbbb", "aaaaaaaaaaaaaaaa", 77}};
  const std::string body = backend::race_record_to_json(record);
  const std::string route(server::kRaceRecordRoute);
  struct Case {
    const char* name;
    std::string configured_key;
    std::string method, target, authorization, body;
    int status;
  };
  const std::vector<Case> cases = {
      {"the key", key, "POST", route, "Service " + key, body, 200},
      {"no header", key, "POST", route, "", body, 401},
      {"a prefix of the key", key, "POST", route, "Service " + key.substr(0, 15), body, 401},
      {"the key and more", key, "POST", route, "Service " + key + "0", body, 401},
      {"the last byte differs", key, "POST", route, "Service 0123456789abcdeF", body, 401},
      {"another scheme", key, "POST", route, "Bearer " + key, body, 401},
      {"no key configured", "", "POST", route, "Service ", body, 404},
      {"an unknown route", key, "POST", "/internal/v1/other", "Service " + key, body, 404},
      {"a read", key, "GET", route, "Service " + key, "", 405},
      {"half a record", key, "POST", route, "Service " + key, body.substr(0, body.size() / 2), 400},
      {"a record without racers", key, "POST", route, "Service " + key, R"({"instance":"i","room":"r","created":1,"finish":[]})", 400},
  };
  for (const auto& c : cases) {
    const auto reply = server::answer_internal_request(
        sink, c.configured_key, server::HttpRequestView{c.method, c.target, c.authorization, c.body});
    EXPECT_EQ(reply.status, c.status) << c.name;
  }
  ASSERT_EQ(sink.records.size(), 1u) << "only the request with the key and a whole record got through";
  EXPECT_EQ(backend::race_record_to_json(sink.records.front()), body);
  EXPECT_EQ(sink.records.front().racers[0].score, 1500);
  EXPECT_FALSE(sink.records.front().racers[1].health);
}

}  // namespace
}  // namespace duelrun::room::testing
