// Running duelrun-server: one log line and one count per request, /metrics on the back-end's
// port and a listener of its own, a drain on SIGTERM that lets requests and races finish and
// refuses what is new, and several processes sharing one port.
#include <enet/enet.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/chat/enet_chat_client.h"
#include "platform/room/enet_room_client.h"
#include "tests/backend/backend_test_support.h"
#include "tests/backend/daemon_process.h"
#include "tests/backend/raw_http.h"
#include "tests/room/room_test_support.h"

namespace duelrun::backend::testing {
namespace {

using namespace std::chrono_literals;

// Writes the request out by hand, so a test can send it in pieces or leave parts out. An empty
// ticket leaves out the Authorization header altogether. HTTP/1.1 keeps a connection open unless
// told otherwise, so only the closing case needs a header.
std::string post(const std::string& call, const std::string& body, const std::string& ticket = {},
                 bool keep_alive = true) {
  std::string request = "POST /backend/v1/" + call + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
  if (!ticket.empty()) request += "Authorization: Bearer " + ticket + "\r\n";
  if (!keep_alive) request += "Connection: close\r\n";
  return request + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The target goes out as given, query included, which lets a test put a secret there and look for
// it in the log.
std::string get(const std::string& target, bool keep_alive = true) {
  return "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + (keep_alive ? "" : "Connection: close\r\n") + "\r\n";
}

// One request and its answer on a connection the caller keeps, so several calls can follow each
// other on it. Empty if the sending fails; otherwise whatever the connection read.
std::optional<RawAnswer> ask(RawConnection& connection, const std::string& request) {
  if (!connection.send_all(request)) return std::nullopt;
  return connection.read_answer();
}

// Opens a connection of its own each time, so it counts as one more open connection and one more
// request when aimed at the back-end's port. A failure gives empty text, in which metric finds
// nothing and returns -1, so polling loops just try again.
std::string scrape(int port) {
  RawConnection connection(port);
  const auto answer = ask(connection, get("/metrics", false));
  return answer && answer->status == 200 ? answer->body : std::string();
}

// The value of one series in a scrape, e.g. metric(text, "x_total{a=\"b\"}"); -1 if absent.
double metric(const std::string& text, const std::string& series) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The space after the series makes the match exact: "x_total" matches neither "x_total_sum 3"
    // nor "x_total{a=\"b\"} 3".
    if (line.rfind(series + " ", 0) == 0) return std::stod(line.substr(series.size() + 1));
  }
  return -1;
}

// Only an active refusal counts; a timeout or another error gives false. When the port is still
// open this makes a real connection and drops it at once.
bool refuses_connections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  // errno is read in the same expression, before close has a chance to change it.
  const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno == ECONNREFUSED;
  ::close(fd);
  return refused;
}

// Keeps only the lines of the request log, in the order written, and leaves out what the daemon
// says about its own start and stop.
std::vector<std::string> request_lines(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("duelrun-server: request ", 0) == 0) out.push_back(line);
  }
  return out;
}

TEST(RequestLog, OneLinePerRequestWithThePlayerOfAValidTicketAndNoSecrets) {
  TempDir dir;
  DaemonProcess daemon({"--data", (dir.path() / "data").string()});
  const int port = daemon.port();
  ASSERT_GT(port, 0);
  RawConnection connection(port);
  const auto login = ask(connection, post("login_with_device_id", R"({"device_id":"device-secret-1","create_account":true})"));
  ASSERT_TRUE(login && login->status == 200);
  const std::string ticket = login->json()["result"]["session_ticket"];
  const std::string player = login->json()["result"]["player_id"];
  // The player id is real and only the rest is made up, so a log that took the name from the
  // ticket without checking it would show the player here.
  const std::string forged = player + ".99999999999999.00ff";
  // The order matters: all of these go over one connection, one after the other, and the log lines
  // are checked by their place further down.
  const struct {
    std::string request;
    int status;
  } requests[] = {
      {post("get_player_profile", "{}", ticket), 200},
      {post("get_player_profile", "{}", ticket), 200},  // the same ticket again on this connection
      {post("get_player_profile", "{}", forged), 401},
      {post("get_player_profile", "{}"), 401},
      {post("no_such_call", R"({"password":"hunter2"})", ticket), 404},
      {get("/health?token=query-secret"), 200},
  };
  for (const auto& r : requests) {
    const auto answer = ask(connection, r.request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, r.status);
  }

  // The counts, on the back-end's own port.
  const std::string text = scrape(port);
  EXPECT_EQ(metric(text, R"(duelrun_http_requests_total{route="/backend/v1/login_with_device_id",status="200"})"), 1);
  EXPECT_EQ(metric(text, R"(duelrun_http_requests_total{route="/backend/v1/get_player_profile",status="200"})"), 2);
  // The forged ticket and the missing one. With the two good calls they make up the 4 that the
  // duration count below expects, so refused requests are timed as well.
  EXPECT_EQ(metric(text, R"(duelrun_http_requests_total{route="/backend/v1/get_player_profile",status="401"})"), 2);
  EXPECT_EQ(metric(text, R"(duelrun_http_requests_total{route="other",status="404"})"), 1) << "unknown paths share one route";
  // The request had a query, yet it is counted under the plain path; otherwise every different
  // query would open a series of its own.
  EXPECT_EQ(metric(text, R"(duelrun_http_requests_total{route="/health",status="200"})"), 1);
  EXPECT_EQ(metric(text, R"(duelrun_http_request_duration_seconds_count{route="/backend/v1/get_player_profile"})"), 4);
  EXPECT_EQ(metric(text, "duelrun_http_open_connections"), 2) << "this one and the scrape's";
  EXPECT_GE(metric(text, R"(duelrun_storage_transaction_seconds_count{kind="write"})"), 1);
  EXPECT_GE(metric(text, R"(duelrun_storage_transaction_seconds_count{kind="read"})"), 2);
  // A missing series reads as -1, so this asks only that the series exists, even at 0.
  EXPECT_GE(metric(text, R"(duelrun_room_peers{state="admitted",transport="enet"})"), 0) << "the room service counts beside the back-end";

  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait_for_exit(), 0);
  // The log is read after the exit, when nothing more can be added to it.
  const std::string log = daemon.all_stderr();
  const auto all = request_lines(log);
  ASSERT_EQ(all.size(), 1 + std::size(requests) + 1) << log;  // the login, the table, the scrape
  // The player is optional and, if present, exactly 16 hexadecimal digits. The whole line has to
  // match, so an extra field at the info level would fail here.
  const std::regex shape(R"(duelrun-server: request method=(GET|POST) path=\S+ status=\d{3} ms=\d+\.\d{3}( player=[0-9a-f]{16})?)");
  for (const auto& line : all) EXPECT_TRUE(std::regex_match(line, shape)) << line;
  // The scrape came on a connection (and maybe a thread) of its own: its line may come anywhere.
  std::vector<std::string> lines;
  for (const auto& line : all)
    if (line.find("path=/metrics") == std::string::npos) lines.push_back(line);
  // Without the scrape 7 lines are left: index 0 is the login and 1 to 6 are the table in its
  // order.
  ASSERT_EQ(lines.size(), 1 + std::size(requests));
  EXPECT_EQ(lines[0].find("player="), std::string::npos) << "a login carries no ticket";
  EXPECT_NE(lines[1].find("player=" + player), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("player=" + player), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3].find("player="), std::string::npos) << "a forged ticket names nobody: " << lines[3];
  EXPECT_EQ(lines[4].find("player="), std::string::npos) << lines[4];
  // The path ends right before the status, so the query with its token was cut off.
  EXPECT_NE(lines[6].find("path=/health status=200"), std::string::npos) << lines[6];
  // One secret for each way in: the login's body, the body of an unknown call, the query and the
  // Authorization header.
  for (const char* secret : {"device-secret-1", "hunter2", "query-secret", "Bearer"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
  // Only the part after the last dot is looked for. The ticket's player may rightly appear in the
  // log, so a search for any other part could mislead.
  EXPECT_EQ(log.find(ticket.substr(ticket.rfind('.') + 1)), std::string::npos) << "no ticket's signature";
}

// At warn neither the request nor the "listening" line appears, at info both do, and debug keeps
// the single request line but adds the client and the sizes to it.
TEST(RequestLog, LevelsChooseWhatIsLogged) {
  struct Case {
    std::string level;
    std::size_t request_lines;
    bool detail;
  };
  const Case cases[] = {{"warn", 0, false}, {"info", 1, false}, {"debug", 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    TempDir dir;
    DaemonProcess daemon({"--data", (dir.path() / "data").string(), "--log-level", c.level});
    ASSERT_GT(daemon.port(), 0);
    {
      // The connection is closed by the end of this block, so it cannot play a part in the stop
      // that follows.
      RawConnection connection(daemon.port());
      ASSERT_TRUE(ask(connection, get("/health", false)));
    }
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_for_exit(), 0);
    const std::string log = daemon.all_stderr();
    const auto lines = request_lines(log);
    EXPECT_EQ(lines.size(), c.request_lines) << log;
    if (!lines.empty()) {
      // Compares two truths, so it fails both when the detail is missing at debug and when it
      // shows up at info.
      EXPECT_EQ(lines[0].find("client=127.0.0.1 in=0 out=3") != std::string::npos, c.detail) << lines[0];
    }
    EXPECT_EQ(log.find("listening") != std::string::npos, c.level != "warn") << log;
  }
}

TEST(Drain, AnInFlightRequestIsAnsweredWhileNewConnectionsAreRefusedThenExitZero) {
  TempDir dir;
  // Far longer than the test may take: the daemon must not wait for the idle connection.
  DaemonProcess daemon({"--data", (dir.path() / "data").string(), "--drain-seconds", "600"});
  const int port = daemon.port();
  ASSERT_GT(port, 0);
  RawConnection idle(port);
  ASSERT_TRUE(ask(idle, get("/health")));
  // A login whose body is half sent when the stop comes.
  const std::string body = R"({"device_id":"slow-phone","create_account":true})";
  const std::string request = post("login_with_device_id", body);
  // The body has 48 bytes, so the first part holds all the headers and 24 bytes of it, and the
  // other 24 are held back. The daemon knows from Content-Length that more is to come.
  const std::size_t half = request.size() - body.size() / 2;
  RawConnection slow(port);
  ASSERT_TRUE(slow.send_all(request.substr(0, half)));
  std::this_thread::sleep_for(100ms);  // the daemon has the headers and is waiting for the body

  daemon.signal(SIGTERM);
  bool refused = false;
  // The signal is handled at some moment after it is sent, so the port is tried for about 5 s
  // before the test gives up.
  for (int i = 0; i < 500 && !refused; ++i) {
    refused = refuses_connections(port);
    if (!refused) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(refused) << "a draining daemon accepts no new connection";
  EXPECT_TRUE(idle.closed_by_server(5s)) << "an idle connection closes at once";
  // Comes after the refusal was seen, so the drain has surely begun, and an exit now would mean
  // that the half-sent login was given up.
  EXPECT_FALSE(daemon.wait_for_exit(200ms)) << "the request in flight holds the daemon";

  ASSERT_TRUE(slow.send_all(request.substr(half)));
  const auto answer = slow.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_TRUE(answer->json()["result"].contains("session_ticket"));
  // The client had not asked for this. A draining daemon ends the connection after the answer, so
  // no further request can arrive on it and prolong the stop.
  EXPECT_NE(answer->head.find("Connection: close"), std::string::npos) << answer->head;
  EXPECT_TRUE(slow.closed_by_server(5s));
  // 30 s is far below the 600 s of drain time, so passing shows that the daemon left when its work
  // was done and did not sit out the deadline.
  EXPECT_EQ(daemon.wait_for_exit(30s), 0);
  EXPECT_NE(daemon.all_stderr().find("draining on SIGTERM"), std::string::npos);
}

// The counterpart of the test above: 100 bytes are announced, one is sent and the rest never
// comes. After the 1 s of drain time the daemon closes the connection itself, and that still
// counts as an orderly exit with 0.
TEST(Drain, ARequestThatNeverCompletesIsCutAtTheDeadline) {
  TempDir dir;
  DaemonProcess daemon({"--data", (dir.path() / "data").string(), "--drain-seconds", "1"});
  const int port = daemon.port();
  ASSERT_GT(port, 0);
  RawConnection stuck(port);
  ASSERT_TRUE(stuck.send_all("POST /backend/v1/login_with_device_id HTTP/1.1\r\nContent-Length: 100\r\n\r\n{"));
  // Gives the daemon time to accept the connection and read the headers, so that it is in flight
  // when the signal comes.
  std::this_thread::sleep_for(100ms);
  daemon.signal(SIGTERM);
  EXPECT_EQ(daemon.wait_for_exit(30s), 0);
  EXPECT_TRUE(stuck.closed_by_server(5s));
  const std::string log = daemon.all_stderr();
  EXPECT_NE(log.find("drain time over: closing 1 HTTP connections"), std::string::npos) << log;
}

TEST(ReusePort, TwoProcessesShareOnePortAndBothServe) {
  TempDir dir;
  // Each process has its own data directory and its own metrics listener. A scrape through the
  // shared port would reach either process, with no telling which.
  DaemonProcess first({"--data", (dir.path() / "a").string(), "--reuse-port", "--metrics-listen", "127.0.0.1:0"});
  const auto first_ready = first.ready_line();
  ASSERT_TRUE(first_ready && first_ready->contains("metrics_port"));
  // The first process reports the port it got, and the second is then told to use that same one.
  const int port = (*first_ready)["backend_port"];
  DaemonProcess second({"--data", (dir.path() / "b").string(), "--reuse-port", "--backend-port", std::to_string(port),
                        "--metrics-listen", "127.0.0.1:0"});
  const auto second_ready = second.ready_line();
  ASSERT_TRUE(second_ready && second_ready->contains("metrics_port")) << "the second process could not share the port";

  // The kernel picks a process per connection, not per request, so each request needs a connection
  // of its own. If it spreads them evenly, the chance that all 64 land on one process is 2 to the
  // power of -63.
  constexpr int kConnections = 64;
  for (int i = 0; i < kConnections; ++i) {
    RawConnection connection(port);
    const auto answer = ask(connection, get("/health", false));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
  }
  // Each process's own count, from its own metrics listener: the kernel shared them out.
  const std::string series = R"(duelrun_http_requests_total{route="/health",status="200"})";
  const double a = metric(scrape((*first_ready)["metrics_port"]), series);
  const double b = metric(scrape((*second_ready)["metrics_port"]), series);
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
  // No request is lost or counted twice. The checks above also rule out a missing series, which
  // would read as -1.
  EXPECT_EQ(a + b, kConnections);

  // Without the option the port stays one process's.
  DaemonProcess third({"--data", (dir.path() / "c").string(), "--backend-port", std::to_string(port)});
  EXPECT_EQ(third.wait_for_exit(), 1);
}

using room::EnetRoomClient;
using room::RoomClient;

// Pumps all the room clients between checks until done() is true, or returns false after 20 s. The
// condition is asked first and once per round, and callers use that to pump the chat or scrape
// from inside it. The time is looked at only between calls, so a slow condition can overrun the
// limit.
template <class Pred>
bool pump_until(const std::vector<RoomClient*>& rooms, Pred done) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    for (auto* r : rooms) r->pump();
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Remembers why the chat was disconnected; None means that it has not been.
struct ChatHeard final : chat::ChatListener {
  room::DisconnectCause cause = room::DisconnectCause::None;
  void on_disconnected(room::DisconnectCause c) override { cause = c; }
};

// Follows one drain from start to end with two racers: a is in a room and on the chat, b is
// connected but in no room. While a races, the room service, the chat and the back-end must all
// stay up, and only new rooms are refused. When a leaves, everything has to close without waiting
// for the 600 s deadline.
TEST(Drain, TheRoomServiceRefusesNewRoomsLetsTheRaceEndThenSaysGoodbye) {
  TempDir dir;
  DaemonProcess daemon({"--data", (dir.path() / "data").string(), "--drain-seconds", "600", "--metrics-listen",
                        "127.0.0.1:0"});
  const auto ready = daemon.ready_line();
  ASSERT_TRUE(ready && ready->contains("metrics_port"));
  const int port = (*ready)["backend_port"];
  const int metrics_port = (*ready)["metrics_port"];
  Phone a(std::make_unique<HttpBackendClient>(HttpBackendClientOptions{"127.0.0.1", port}));
  Phone b(std::make_unique<HttpBackendClient>(HttpBackendClientOptions{"127.0.0.1", port}));
  // Creates the accounts first; the logins below pass false and so rely on them being there.
  a.sign_up("device-a", "AlphaOne");
  b.sign_up("device-b", "BravoTwo");

  EnetRoomClient ra("127.0.0.1", (*ready)["room_port"]), rb("127.0.0.1", (*ready)["room_port"]);
  room::testing::Recorder heard_a, heard_b;
  ra.add_listener(&heard_a);
  rb.add_listener(&heard_b);
  const room::AppSettings app{"duelrun", "1.05", "eu"};
  ra.connect(app, a.login("device-a", false).value().session_ticket);
  rb.connect(app, b.login("device-b", false).value().session_ticket);
  chat::EnetChatClient chat_a("127.0.0.1", (*ready)["chat_port"]);
  ChatHeard chat_heard;
  chat_a.add_listener(&chat_heard);
  // The chat gets a ticket from a login of its own, while the room connection of the same player
  // goes on.
  chat_a.connect("duelrun", "1.05", a.login("device-a", false).value().session_ticket);
  const std::vector<RoomClient*> rooms{&ra, &rb};
  const auto pump_chat = [&] { chat_a.service(); };
  ASSERT_TRUE(pump_until(rooms, [&] {
    pump_chat();
    return ra.is_connected_and_ready() && rb.is_connected_and_ready() && chat_a.can_chat();
  }));
  // Only a enters a room. It is this one room that holds up the drain, and b is left free to ask
  // for another.
  ra.create_room("race-1", room::testing::two_player_room());
  ASSERT_TRUE(pump_until(rooms, [&] { return ra.in_room(); }));

  // The listener of its own serves /metrics and nothing else, and the public port no /metrics.
  {
    RawConnection other(metrics_port);
    const auto answer = ask(other, get("/health", false));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404);
    RawConnection public_port(port);
    const auto figures = ask(public_port, get("/metrics", false));
    ASSERT_TRUE(figures);
    EXPECT_EQ(figures->status, 404);
    EXPECT_EQ(figures->body.find("duelrun_"), std::string::npos);
  }
  std::string text;
  // Asked repeatedly, since the figures lag behind what the clients already know: one room, two
  // players on the room service and one on the chat.
  ASSERT_TRUE(pump_until(rooms, [&] {
    pump_chat();
    text = scrape(metrics_port);  // levels are published at every tick of each service
    return metric(text, "duelrun_room_rooms") == 1 && metric(text, R"(duelrun_room_peers{state="admitted",transport="enet"})") == 2 &&
           metric(text, R"(duelrun_chat_peers{state="admitted",transport="enet"})") == 1;
  })) << text;
  EXPECT_EQ(metric(text, R"(duelrun_room_peers{state="pending",transport="enet"})"), 0);
  EXPECT_EQ(metric(text, R"(duelrun_chat_peers{state="pending",transport="enet"})"), 0);
  EXPECT_GT(metric(text, R"(duelrun_room_messages_total{direction="in",transport="enet"})"), 0);
  EXPECT_GT(metric(text, R"(duelrun_room_messages_total{direction="out",transport="enet"})"), 0);

  daemon.signal(SIGTERM);
  // A new room is refused, and says why; the race in progress goes on, and so do the chat and
  // the back-end its racers report to.
  ASSERT_TRUE(pump_until(rooms, [&] {
    pump_chat();
    // The stop takes effect a little after the signal, so b asks again each round until it hears
    // an error. After any error other than RoomClosed it stops asking, and the wait runs into its
    // time limit and fails.
    if (heard_b.last_error == room::ErrorCode::Ok) rb.create_room("race-2", room::testing::two_player_room());
    return heard_b.last_error == room::ErrorCode::RoomClosed;
  })) << heard_b.log.back();
  EXPECT_TRUE(ra.in_room());
  // Keeps everything going for another 1.5 s, so a service that closes shortly after the drain
  // begins is noticed.
  const auto later = std::chrono::steady_clock::now() + 1500ms;
  ASSERT_TRUE(pump_until(rooms, [&] {
    pump_chat();
    return std::chrono::steady_clock::now() >= later;
  }));
  EXPECT_EQ(chat_heard.cause, room::DisconnectCause::None) << "the chat of a racer in a race is kept";
  EXPECT_TRUE(chat_a.can_chat());
  EXPECT_FALSE(refuses_connections(port)) << "the back-end takes the race's reports";
  EXPECT_TRUE(a.login("device-a", false).ok());
  EXPECT_FALSE(daemon.wait_for_exit(200ms)) << "a room in progress holds the room service";
  text = scrape(metrics_port);
  // The refusal is counted with its reason. At least 1 and not exactly 1, since b may have asked
  // more than once before the first answer came.
  EXPECT_GE(metric(text, R"(duelrun_room_refusals_total{reason="ShuttingDown",transport="enet"})"), 1) << text;

  // The race ends: nobody is left in a room, and everyone hears goodbye from the server, on
  // the room service and the chat; then the back-end's port closes.
  ra.leave_room(false);
  ASSERT_TRUE(pump_until(rooms, [&] {
    pump_chat();
    return heard_a.last_cause != room::DisconnectCause::None && heard_b.last_cause != room::DisconnectCause::None &&
           chat_heard.cause != room::DisconnectCause::None;
  }));
  // The cause tells a goodbye sent by the server from a connection that merely went silent.
  EXPECT_EQ(heard_a.last_cause, room::DisconnectCause::DisconnectByServer);
  EXPECT_EQ(heard_b.last_cause, room::DisconnectCause::DisconnectByServer);
  EXPECT_EQ(chat_heard.cause, room::DisconnectCause::DisconnectByServer);
  // Once more 30 s against 600 s: it was the end of the race that let the daemon go.
  EXPECT_EQ(daemon.wait_for_exit(30s), 0);
  EXPECT_TRUE(refuses_connections(port));
}

// Speaks plain ENet and not the room client, because the client would send its ticket. The peer is
// first pending and never admitted, and after 300 ms it is dropped and counted under the reason.
TEST(RoomMetrics, APeerWithoutATicketIsPendingUntilItIsDroppedForIt) {
  TempDir dir;
  DaemonProcess daemon({"--data", (dir.path() / "data").string(), "--metrics-listen", "127.0.0.1:0",
                        "--ticket-wait-ms", "300"});
  const auto ready = daemon.ready_line();
  ASSERT_TRUE(ready && ready->contains("metrics_port"));
  const int metrics_port = (*ready)["metrics_port"];
  ASSERT_EQ(enet_initialize(), 0);
  // No address makes this a host that only connects outwards, with one peer, two channels and no
  // limit on bandwidth.
  ENetHost* client = enet_host_create(nullptr, 1, 2, 0, 0);
  ASSERT_NE(client, nullptr);
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = static_cast<enet_uint16>((*ready)["room_port"].get<int>());
  // Only starts the connection. The handshake goes on inside enet_host_service, so nothing happens
  // until the loop below runs.
  ENetPeer* peer = enet_host_connect(client, &address, 2, 0);
  ASSERT_NE(peer, nullptr);
  // Connected at the ENet level, and never a word: no ticket.
  const auto until = [&](auto done) {
    for (int i = 0; i < 2000; ++i) {
      ENetEvent event;
      while (enet_host_service(client, &event, 0) > 0) {
        // A received packet belongs to the receiver and would leak if it were not destroyed here.
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
      }
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  };
  const std::string pending = R"(duelrun_room_peers{state="pending",transport="enet"})";
  const std::string dropped = R"(duelrun_room_refusals_total{reason="NoTicketInTime",transport="enet"})";
  std::string text;
  // The peer is pending for only about 300 ms, so this has to look often. The scrape is stored on
  // the way, so that a failure prints the last figures seen.
  EXPECT_TRUE(until([&] { return metric(text = scrape(metrics_port), pending) == 1; })) << text;
  EXPECT_EQ(metric(text, R"(duelrun_room_peers{state="admitted",transport="enet"})"), 0);
  // A counter only goes up, so unlike the pending state this cannot be missed between two scrapes.
  EXPECT_TRUE(until([&] { return metric(text = scrape(metrics_port), dropped) == 1; })) << text;
  EXPECT_TRUE(until([&] { return metric(text = scrape(metrics_port), pending) == 0; })) << text;
  // The host has to go before the library is shut down.
  enet_host_destroy(client);
  enet_deinitialize();
}

}  // namespace
}  // namespace duelrun::backend::testing
