// duelrun-server with several room and chat shards, and a room daemon apart from its back-end:
// quick match and friend challenges cross shards, and races pay whichever shard or daemon hosted
// them, the records reaching a back-end elsewhere only with the deployment's service key.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "race_script.h"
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
  // A real deadline, as the daemons are separate processes that no ManualClock can drive. The
  // condition is tested before the first pump, so one that already holds returns true without
  // pumping anything.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    for (auto* r : rooms) r->pump();
    for (auto* c : chats) c->service();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The order of the ids is the reporter's claim about who won, and the scores are the same whoever
// reports. expect_paid() uses this to let both phones claim the win.
FunctionArgs report(const std::string& room, const std::string& winner, const std::string& loser) {
  return {{"match_id", room}, {"winner_id", winner}, {"loser_id", loser}, {"winner_Score", "1500"},
          {"loser_score", "500"}};
}

// Sets visible outright because join_random_room has to find this room; the friend challenge below
// turns it off and joins by name.
RoomOptions quick_match_room() {
  RoomOptions o = two_player_room();
  o.visible = true;
  return o;
}

// A missing key or a value that is not a list of numbers throws, which fails the test that asked.
std::vector<int> ports(const nlohmann::json& ready, const char* key) { return ready.at(key).get<std::vector<int>>(); }

struct Racers {
  std::string a_id, b_id, a_ticket, b_ticket;
};

// The tickets come from a fresh login after registration is completed, not from the sign-up
// answer. The same ticket later opens both room and chat connections.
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
  // With no room open yet this has to fail first, as it does for the first phone of a quick match.
  // It also shows that the room b finds afterwards can only be the one a creates next.
  ra.join_random_room();
  EXPECT_TRUE(pump_until(rooms, {}, [&] { return heard_a.saw("random failed NoRandomMatchFound"); }));
  ra.create_room("", quick_match_room());
  EXPECT_TRUE(pump_until(rooms, {}, [&] { return ra.in_room(); }));
  rb.join_random_room();
  // Waits for both sides: b being in the room does not mean that a has already heard of it, and
  // the race needs the two of them.
  EXPECT_TRUE(pump_until(rooms, {}, [&] { return rb.in_room() && heard_a.saw("entered 2"); }));
  // A failed EXPECT does not end the function, so this stops it before room() is read on a client
  // that is in no room.
  if (!ra.in_room() || !rb.in_room()) return {};
  EXPECT_EQ(rb.room()->name, ra.room()->name);
  // The whole log is compared, so a "disconnected" or a second "master" line on b's way to a's
  // shard would fail here.
  EXPECT_EQ(heard_b.log, (std::vector<std::string>{"master", "joined"})) << "the move between shards is silent";
  // A race both ways through the room's shard: the handshake, the track, both runners past the
  // line; then b's last life goes.
  RaceScript race(ra, rb, [&] {
    // The script gets its own way to pass time: each step pumps both clients, since neither would
    // hear the other's messages otherwise, and then yields briefly to the daemon.
    ra.pump();
    rb.pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }, [] {
    // Milliseconds of the steady clock, so the race runs in real time like the daemon it goes
    // through.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  });
  race.master().speed = race.other().speed = 27;
  race.start();
  EXPECT_TRUE(race.run_past(105));
  // b's runner is the one that ends, with a named as the winner. expect_paid() relies on this
  // outcome.
  race.finish(race.other(), r.a_id);
  // Counts the "FG" calls a phone has heard. The wait below asks for exactly one on each side, so
  // a phone that had heard two would run into the time limit instead of passing.
  const auto finishes = [](const Recorder& heard) {
    return std::count_if(heard.calls.begin(), heard.calls.end(), [](const RemoteCall& call) { return call.method == "FG"; });
  };
  EXPECT_TRUE(pump_until(rooms, {}, [&] { return finishes(heard_a) == 1 && finishes(heard_b) == 1; }));
  // The race and the recorders are locals, while the clients belong to the caller and live on, so
  // the views and listeners are withdrawn before they go out of scope.
  ra.unobserve(race.master().view);
  rb.unobserve(race.other().view);
  ra.remove_listener(&heard_a);
  rb.remove_listener(&heard_b);
  return ra.room()->name;
}

// Both phones report as they do; `settle` allows for a record still on its way to the back-end.
void expect_paid(Phone& a, Phone& b, const Racers& r, const std::string& room, std::chrono::milliseconds settle) {
  // The limit is checked only after an answer, so even a settle of zero makes one report. A longer
  // one repeats a's report about every 20 ms until it counts.
  const auto give_up = std::chrono::steady_clock::now() + settle;
  nlohmann::json won;
  for (;;) {
    // A failed ASSERT leaves only this function; the calling test carries on.
    auto answer = a.call("Match_Result", report(room, r.a_id, r.b_id));
    ASSERT_TRUE(answer.ok()) << backend::testing::describe(answer);
    won = answer.value();
    // A missing "Counted" reads as null, which is not equal to true, so it is treated like an
    // uncounted report and tried again.
    if (won["Counted"] == true || std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(won["Counted"], true) << won.dump();
  EXPECT_EQ(won["CoinsGranted"], 50);
  // b claims the win as well, with its own id first, and is still told "loss": the outcome follows
  // the recorded race, not the claim.
  auto lost = b.call("Match_Result", report(room, r.b_id, r.a_id));
  ASSERT_TRUE(lost.ok());
  EXPECT_EQ(lost.value()["Outcome"], "loss");
  // The sums also show that a's repeated reports pay once: 150 + 50 is 200 for the winner, and 150
  // + 10 is 160 for the loser.
  EXPECT_EQ(a.coins(), 150 + 50);
  EXPECT_EQ(b.coins(), 150 + 10);
}

// Runs every service in one daemon with two room and two chat shards, and takes the phones along
// the route a game would: sign up, ask the back-end for a lobby, connect to the shard it names,
// quick-match, race and report.
TEST(DaemonShards, TheLobbySpreadsPhonesOverShardsAndQuickMatchPairsThemAndTheRacePays) {
  // Declared before the daemon, so it is destroyed after it and the data directory outlasts the
  // process object using it.
  TempDir dir;
  DaemonProcess daemon({"--data", (dir.path() / "data").string(), "--room-shards", "2", "--chat-shards", "2"});
  const auto ready = daemon.ready_line();
  ASSERT_TRUE(ready) << daemon.all_stderr();
  const auto room_ports = ports(*ready, "room_ports");
  ASSERT_EQ(room_ports.size(), 2u);
  EXPECT_EQ(ports(*ready, "chat_ports").size(), 2u);
  // The singular keys repeat the first entry of the lists.
  EXPECT_EQ((*ready)["room_port"], room_ports[0]);
  EXPECT_EQ((*ready)["chat_port"], ports(*ready, "chat_ports")[0]);
  EXPECT_NE(room_ports[0], room_ports[1]);

  const int port = (*ready)["backend_port"].get<int>();
  Phone a(backend::testing::http_client_on(port)), b(backend::testing::http_client_on(port));
  const Racers r = sign_up_two(a, b);
  // Each phone connects where the back-end's lobby route names: the least-loaded shards, and
  // the two logins in a row go to different ones.
  const auto where = [&](Phone& p) {
    // Casting to a reference throws if the phone's client is not the HTTP one, so a wrong set-up
    // cannot pass unnoticed.
    auto& http = dynamic_cast<backend::HttpBackendClient&>(p.client());
    const auto lobby = backend::testing::wait_for<backend::LobbyServices>(
        http, [&](auto ok, auto fail) { http.get_lobby_services(ok, fail); });
    EXPECT_TRUE(lobby.ok());
    return lobby.ok() ? lobby.value() : backend::LobbyServices{};
  };
  // a is asked for first and b second. Neither has connected to a shard yet, so the two answers
  // must differ without any connection to tell the shards apart.
  const auto lobby_a = where(a), lobby_b = where(b);
  EXPECT_NE(lobby_a.room, lobby_b.room);
  EXPECT_NE(lobby_a.chat, lobby_b.chat);
  const auto port_of = [](const std::string& address) { return std::stoi(address.substr(address.rfind(':') + 1)); };
  for (const auto* lobby : {&lobby_a, &lobby_b}) {
    EXPECT_NE(std::find(room_ports.begin(), room_ports.end(), port_of(lobby->room)), room_ports.end()) << lobby->room;
    const auto chat_ports = ports(*ready, "chat_ports");
    EXPECT_NE(std::find(chat_ports.begin(), chat_ports.end(), port_of(lobby->chat)), chat_ports.end()) << lobby->chat;
  }
  // Only the port of the lobby's answer is used; the host is this machine.
  EnetRoomClient ra("127.0.0.1", port_of(lobby_a.room)), rb("127.0.0.1", port_of(lobby_b.room));
  const std::string room = quick_match_and_finish(ra, rb, r);
  ASSERT_FALSE(room.empty());
  // No time allowance is needed here: the shard that hosted the race and the back-end are the same
  // daemon.
  expect_paid(a, b, r, room, std::chrono::milliseconds(0));
}

// The phones skip the lobby route and take fixed ports, a on the first shards and b on the second,
// so that presence, invitation and join are each sure to cross shards.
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
  // Keeps only the text of each private message, in the debug form that the comparison below
  // expects.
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
  // All four connections must be up first: b is about to ask whether a is online, and a then
  // writes to b over chat.
  ASSERT_TRUE(pump_until(rooms, chats, [&] {
    return ra.is_connected_and_ready() && rb.is_connected_and_ready() && ca.can_chat() && cb.can_chat();
  }));

  // b sees a online from the other shard, a invites b over the other chat shard, b joins by name.
  rb.find_friends({r.a_id});
  // The list starts empty, so its first entry means the answer has come.
  ASSERT_TRUE(pump_until(rooms, chats, [&] { return !heard_b.friends.empty(); }));
  EXPECT_EQ(heard_b.friends, (std::vector<FriendInfo>{{r.a_id, true, ""}}));
  RoomOptions challenge = two_player_room();
  challenge.visible = false;
  challenge.expected_users = {r.a_id, r.b_id};
  // Built from a's id, which b already knows, yet b is still sent the name, and the invitation's
  // text is checked against it.
  const std::string name = "challenge-" + r.a_id;
  ra.create_room(name, challenge);
  ASSERT_TRUE(pump_until(rooms, chats, [&] { return ra.in_room(); }));
  // Sent only once a is in the room, so the name b receives is that of a room that exists.
  ASSERT_TRUE(ca.send_private_message(r.b_id, Value(Array{Value("invite"), Value(name)})));
  ASSERT_TRUE(pump_until(rooms, chats, [&] { return !inbox_b.texts.empty(); }));
  EXPECT_EQ(inbox_b.texts.front(), "[\"invite\",\"" + name + "\"]");
  rb.join_room(name);
  ASSERT_TRUE(pump_until(rooms, chats, [&] { return rb.in_room() && heard_a.saw("entered 2"); }));
  // The friend lookup leaves no line, as Recorder keeps friends apart from its log, so b's log is
  // as short as after a quick match.
  EXPECT_EQ(heard_b.log, (std::vector<std::string>{"master", "joined"}));
}

// The temporary stream is closed at the end of this statement, so the bytes are on file before the
// mode changes. Binary mode keeps them as they are, and 0600 matters because the daemon refuses a
// key file that others may read.
void write_secret(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
  ::chmod(file.c_str(), 0600);
}

// Bytes a key file may hold: any, control bytes, NULs and line ends among them.
std::string random_bytes(std::size_t n, unsigned seed) {
  // Repeatable, not truly random: the same length and seed give the same bytes, so a failure can
  // be reproduced. The unsigned product wraps, and bits 16 to 23 become the byte. With seed 1 the
  // first state is 1103527590, which shifted right by 16 is 16838, whose low byte is 0xC6.
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    out.push_back(static_cast<char>(seed >> 16));
  }
  // Plants a NUL, a line feed and a carriage return inside the key, where code that treats it as
  // text would cut it short. n must therefore be at least 8.
  out[3] = '\0';
  out[5] = '\n';
  out[7] = '\r';
  return out;
}

// GET /metrics on a port of this machine, plain HTTP.
std::string scrape(int port) {
  // Returns the status line, headers and body together, or an empty string if connecting or
  // sending fails; the caller's searches then fail and show it.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string text;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // "Connection: close" makes the server end the stream, which is what ends the read loop below.
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; otherwise SIGPIPE
    // could kill the whole test program.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char chunk[4096];
      for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return text;
}

// Splits the deployment into a back-end daemon and a room daemon that share a ticket key and a
// service key. Tickets issued by the first must open rooms on the second, and records made on the
// second must reach the first before a race can pay.
TEST(DaemonShards, ARoomDaemonApartFromTheBackEndHandsOverItsRecordsSignedWithARandomByteKey) {
  TempDir dir;
  const auto key = dir.path() / "service.key";
  const auto wrong_key = dir.path() / "wrong.key";
  const auto ticket_key = dir.path() / "ticket.key";
  const std::string secret = random_bytes(32, 7);
  write_secret(key, secret);
  write_secret(wrong_key, random_bytes(32, 8));
  // The back-end starts first and is awaited: the room daemons check their key against it on
  // starting, and the test itself never writes the ticket key file that all of them are pointed
  // to.
  DaemonProcess backend_daemon({"--data", (dir.path() / "data").string(), "--services", "backend", "--service-key",
                                key.string(), "--ticket-key", ticket_key.string(), "--drain-seconds", "0"});
  const auto backend_ready = backend_daemon.ready_line();
  ASSERT_TRUE(backend_ready) << backend_daemon.all_stderr();
  // The ready line names only the services a daemon runs, which is checked in both directions.
  EXPECT_FALSE(backend_ready->contains("room_port"));
  const int port = (*backend_ready)["backend_port"].get<int>();
  const std::string url = "http://127.0.0.1:" + std::to_string(port);

  // A daemon whose key the back-end does not take would race for nothing: it does not start.
  DaemonProcess strangers({"--services", "room", "--ticket-key", ticket_key.string(), "--backend", url,
                           "--service-key", wrong_key.string(), "--drain-seconds", "0"});
  // Compared with an optional holding 1, so neither a clean exit nor an empty result passes.
  EXPECT_EQ(strangers.wait_for_exit(std::chrono::seconds(20)), std::optional<int>(1));
  const std::string refused = strangers.all_stderr();
  EXPECT_NE(refused.find("does not take this daemon's service key: HTTP 401 (BadSignature)"), std::string::npos)
      << refused;

  // Port 0 lets the system pick a free one for the metrics; the ready line tells which.
  DaemonProcess rooms({"--services", "room", "--room-shards", "2", "--ticket-key", ticket_key.string(), "--backend",
                       url, "--service-key", key.string(), "--drain-seconds", "0", "--metrics-listen", "127.0.0.1:0"});
  const auto rooms_ready = rooms.ready_line();
  ASSERT_TRUE(rooms_ready) << rooms.all_stderr();
  EXPECT_FALSE(rooms_ready->contains("backend_port"));
  EXPECT_FALSE(rooms_ready->contains("chat_port"));

  Phone a(backend::testing::http_client_on(port)), b(backend::testing::http_client_on(port));
  const Racers r = sign_up_two(a, b);
  const auto room_ports = ports(*rooms_ready, "room_ports");
  // The other way round from the friend challenge: a takes the second shard, so the room is
  // created there and the record comes from a shard that is not the first.
  EnetRoomClient ra("127.0.0.1", room_ports[1]), rb("127.0.0.1", room_ports[0]);
  const std::string room = quick_match_and_finish(ra, rb, r);
  ASSERT_FALSE(room.empty());
  // The record travels to another process over HTTP, so a's report may come before it and is
  // repeated for up to two seconds.
  expect_paid(a, b, r, room, std::chrono::milliseconds(2000));
  const std::string figures = scrape((*rooms_ready)["metrics_port"].get<int>());
  // This line is looked up by its label alone, as expect_paid() has already shown that the record
  // arrived. The failed count has to be 0.
  EXPECT_NE(figures.find("duelrun_race_record_posts_total{result=\"taken\"}"), std::string::npos) << figures;
  EXPECT_NE(figures.find("duelrun_race_record_posts_total{result=\"failed\"} 0"), std::string::npos) << figures;

  // The room daemon is stopped and awaited first, so its back-end is still there while it shuts
  // down. Reading stderr after the exit gets the complete output.
  for (auto* d : {&rooms, &backend_daemon}) {
    d->signal(SIGTERM);
    EXPECT_EQ(d->wait_for_exit(), 0);
    const std::string err = d->all_stderr();
    // Skipping eight bytes leaves out the planted NUL, line feed and carriage return at 3, 5 and
    // 7, which a log might alter, and searches for the 24 bytes after them.
    EXPECT_EQ(err.find(secret.substr(8)), std::string::npos) << "the service key is never logged";
  }
}

// Each case spoils one thing about the key file and expects the daemon to exit with 1 and name
// that reason on stderr.
TEST(DaemonShards, AServiceKeyFileThatCannotServeIsRefusedAtStart) {
  TempDir dir;
  const auto ticket_key = dir.path() / "ticket.key";
  struct Case {
    const char* name;
    std::string bytes;
    unsigned mode;
    std::string message;
  };
  // The text is 15 bytes, one short of the minimum. Three line-end characters make the second file
  // 18 bytes long, yet it is refused for the same reason, so line ends at the end do not count.
  // The third is long enough and fails on its mode alone.
  const Case cases[] = {
      {"too short", "fifteen bytes..", 0600, "is shorter than 16 bytes"},
      {"only a line end past its end", "fifteen bytes..\n\r\n", 0600, "is shorter than 16 bytes"},
      {"readable by others", random_bytes(32, 1), 0644, "may be read by others"},
      {"far too long for a key", std::string(5000, 'k'), 0600, "is longer than 4096 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto key = dir.path() / "key";
    // Writing over an existing file keeps its mode, so each case starts without one.
    std::filesystem::remove(key);
    std::ofstream(key, std::ios::binary) << c.bytes;
    ::chmod(key.c_str(), c.mode);
    DaemonProcess daemon({"--data", (dir.path() / "data").string(), "--services", "backend", "--service-key",
                          key.string(), "--ticket-key", ticket_key.string()});
    EXPECT_EQ(daemon.wait_for_exit(std::chrono::seconds(20)), std::optional<int>(1));
    EXPECT_NE(daemon.all_stderr().find(c.message), std::string::npos) << daemon.all_stderr();
  }
}

// Calls the route handler directly, with no daemon or socket, and passes the time in, so the edges
// of the clock window can be tested to the millisecond.
TEST(InternalRoutes, OnlyARequestSignedWithTheKeyInTimeAndOnceIsTakenAndOnlyAWholeRecord) {
  struct Sink final : backend::RaceRecordSink {
    std::vector<backend::RaceRecord> records;
    void record_race(const backend::RaceRecord& r) override { records.push_back(r); }
  } sink;
  const std::string key = random_bytes(32, 3);
  const std::int64_t now = 1'800'000'000'000;
  backend::RaceRecord record;
  record.instance_id = "i-1";
  record.room_name = "room-1";
  record.created_ms = 5;
  // One racer has all values and the other has none, so the JSON round trip checked at the end
  // must carry absent values as well.
  record.racers = {{"aaaaaaaaaaaaaaaa", 2, 1500}, {"bbbbbbbbbbbbbbbb", std::nullopt, std::nullopt}};
  record.finish_calls = {{"bbbbbbbbbbbbbbbb", "aaaaaaaaaaaaaaaa", 77}};
  const std::string body = backend::race_record_to_json(record);
  const std::string route(server::kRaceRecordRoute);
  const auto signed_by = [&](const std::string& k, const std::string& method, const std::string& target,
                             const std::string& b, std::int64_t t) {
    return server::sign_service_request(k, method, target, b, t);
  };
  // Kept in a variable because the first two cases must send the very same authorization: it is
  // taken once and then answered with 409.
  const std::string replayed = signed_by(key, "POST", route, body, now);
  const std::string skew_ms = std::to_string(server::kServiceClockSkew.count());
  struct Case {
    const char* name;
    // Empty selects the keyless verifier in the loop below.
    std::string configured_key;
    std::string method, target, authorization, body;
    int status;
  };
  // The last character becomes 0, or 1 if it was 0 already, so the signature always changes while
  // its length stays the same.
  std::string tampered = signed_by(key, "POST", route, body, now);
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  // The order counts, as the second case repeats the first. Requests are signed correctly except
  // where the signature is the point, so 404, 405 and 400 come from the missing key, route, method
  // or content. The half record is signed as sent and fails only on its content. The two time
  // cases lie 1 ms beyond the allowed skew on either side, and the altered body keeps its length.
  const std::vector<Case> cases = {
      {"signed with the key", key, "POST", route, replayed, body, 200},
      {"the same request again", key, "POST", route, replayed, body, 409},
      {"the key checked", key, "GET", std::string(server::kKeyCheckRoute),
       signed_by(key, "GET", std::string(server::kKeyCheckRoute), "", now), "", 200},
      {"no header", key, "POST", route, "", body, 401},
      {"the key itself, as it once travelled", key, "POST", route, "Service " + key, body, 401},
      {"another key", key, "POST", route, signed_by(random_bytes(32, 4), "POST", route, body, now), body, 401},
      {"a changed signature", key, "POST", route, tampered, body, 401},
      {"another body than was signed", key, "POST", route, signed_by(key, "POST", route, body, now + 1),
       body.substr(0, body.size() - 1) + " ", 401},
      {"another route than was signed", key, "POST", route,
       signed_by(key, "POST", std::string(server::kKeyCheckRoute), body, now), body, 401},
      {"signed too long ago", key, "POST", route,
       signed_by(key, "POST", route, body, now - server::kServiceClockSkew.count() - 1), body, 401},
      {"signed too far ahead", key, "POST", route,
       signed_by(key, "POST", route, body, now + server::kServiceClockSkew.count() + 1), body, 401},
      {"no key configured", "", "POST", route, signed_by(key, "POST", route, body, now), body, 404},
      {"an unknown route", key, "POST", "/internal/v1/other", signed_by(key, "POST", "/internal/v1/other", body, now),
       body, 404},
      {"a read", key, "GET", route, signed_by(key, "GET", route, "", now), "", 405},
      {"half a record", key, "POST", route, signed_by(key, "POST", route, body.substr(0, body.size() / 2), now),
       body.substr(0, body.size() / 2), 400},
  };
  // One verifier serves all the cases, because it has to remember the first request to turn down
  // its repeat.
  server::ServiceRequestVerifier verifier(key), keyless("");
  for (const auto& c : cases) {
    const auto reply = server::answer_internal_request(sink, c.configured_key.empty() ? keyless : verifier,
                                                       server::HttpRequestView{c.method, c.target, c.authorization, c.body, {}, {}},
                                                       now);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
  }
  // The key check also answers 200 but records nothing, so one entry is right although two
  // requests succeed. It is an ASSERT because front() below needs that entry.
  ASSERT_EQ(sink.records.size(), 1u) << "only the signed request with a whole record got through, once";
  EXPECT_EQ(backend::race_record_to_json(sink.records.front()), body);
  EXPECT_EQ(sink.records.front().racers[0].score, 1500);
  // An absent health must come back as absent, not as zero.
  EXPECT_FALSE(sink.records.front().racers[1].health);
  // Within the window, clocks that differ by less than it agree.
  EXPECT_EQ(verifier.verify(signed_by(key, "GET", "/x", "", now - 30'000), "GET", "/x", "", now),
            server::ServiceRequestVerifier::Verdict::Signed);
}

}  // namespace
}  // namespace duelrun::room::testing
