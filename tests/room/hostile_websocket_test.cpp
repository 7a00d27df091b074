// Hostile WebSocket clients against a real duelrun-server on free ports, written byte by byte on
// raw sockets: connections that never upgrade, upgrades that never present a ticket, a trickled
// handshake, a 100 MB frame, a flood of small frames, a wrong Origin and a reader that never
// reads while its room streams. Each is refused or closed, the daemon does not grow with them,
// and a race of an ENet phone against a WebSocket phone through the same daemon still ends.
// Also the drain: SIGTERM says goodbye to a WebSocket peer in a room and the daemon exits 0.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/room/websocket_room_client.h"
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
using std::chrono::milliseconds;
using std::chrono::seconds;

class DataDir {
 public:
  DataDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "duelrun-hostile-ws-XXXXXX").string();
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

struct Daemon {
  explicit Daemon(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--data", (dir.path() / "data").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    process = std::make_unique<DaemonProcess>(args);
    if (const auto line = process->ready_line(); line && line->contains("backend_port")) {
      backend_port = (*line)["backend_port"].get<int>();
      room_port = (*line)["room_port"].get<int>();
    }
    tickets = std::make_unique<backend::SessionTickets>(
        backend::load_or_create_ticket_key(dir.path() / "data" / "ticket-signing.key"), std::chrono::hours(1));
  }
  std::string ticket(int n) const { return tickets->issue(user(n), SystemClock().now_ms()); }
  std::string url(const std::string& path = "/ws/room/0") const {
    return "ws://127.0.0.1:" + std::to_string(backend_port) + path;
  }
  long rss_kb() const {
    std::ifstream status("/proc/" + std::to_string(process->pid()) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }
  std::string metrics() const {
    Raw raw(backend_port);
    raw.send("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    return raw.read_all(seconds(5));
  }

  // A TCP connection to the daemon's HTTP port, written and read by hand.
  class Raw {
   public:
    explicit Raw(int port, int receive_buffer = 0) {
      fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      if (receive_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<uint16_t>(port));
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Raw() { ::close(fd_); }
    bool ok() const { return ok_; }
    // False once the peer has closed (or reset) the connection.
    bool send(std::string_view bytes) const {
      while (!bytes.empty()) {
        const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
      return true;
    }
    // What arrives until the peer closes or `within` passes.
    std::string read_all(Clock::duration within) const {
      std::string out;
      const auto until = Clock::now() + within;
      while (Clock::now() < until) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char chunk[4096];
        const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        out.append(chunk, static_cast<std::size_t>(n));
      }
      return out;
    }
    // Whether the peer closes the connection within `within` (what it sends meanwhile is read).
    bool closed_within(Clock::duration within) const {
      const auto until = Clock::now() + within;
      while (Clock::now() < until) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char chunk[4096];
        if (::recv(fd_, chunk, sizeof chunk, 0) <= 0) return true;
      }
      return false;
    }
    // The upgrade, and the first line of its answer.
    std::string upgrade(const std::string& path = "/ws/room/0", const std::string& origin = {}) const {
      std::string request = "GET " + path +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
      if (!origin.empty()) request += "Origin: " + origin + "\r\n";
      send(request + "\r\n");
      std::string answer;
      const auto until = Clock::now() + seconds(5);
      while (answer.find("\r\n\r\n") == std::string::npos && Clock::now() < until) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char c;
        if (::recv(fd_, &c, 1, 0) <= 0) break;
        answer.push_back(c);
      }
      return answer.substr(0, answer.find("\r\n"));
    }
    int fd() const { return fd_; }

   private:
    int fd_ = -1;
    bool ok_ = false;
  };

  DataDir dir;
  std::unique_ptr<DaemonProcess> process;
  std::unique_ptr<backend::SessionTickets> tickets;
  int backend_port = 0, room_port = 0;
};
using Raw = Daemon::Raw;

// A client's frame: binary, masked, announcing `length` bytes (of which `payload` is sent).
std::string frame_header(std::uint64_t length) {
  std::string out(1, '\x82');
  if (length < 126) {
    out.push_back(static_cast<char>(0x80 | length));
  } else if (length < 65536) {
    out.push_back(static_cast<char>(0x80 | 126));
    out.push_back(static_cast<char>(length >> 8));
    out.push_back(static_cast<char>(length & 0xff));
  } else {
    out.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xff));
  }
  out.append("\0\0\0\0", 4);  // a zero mask leaves the payload as it is
  return out;
}
std::string frame(const std::string& payload) { return frame_header(payload.size()) + payload; }
std::string frame(const ClientMessage& message) { return frame(encode(message)); }

const std::string kUpgraded = "HTTP/1.1 101 Switching Protocols";
const AppSettings kApp{"duelrun", "1.05", "eu"};

TEST(HostileWebSocket, EveryHostileConnectionIsRefusedOrClosedAndTheDaemonStaysSmall) {
  Daemon daemon({"--ticket-wait-ms", "1500", "--header-timeout", "2", "--keep-alive", "2", "--web-origin",
                 "https://game.example"});
  ASSERT_GT(daemon.backend_port, 0);
  const long rss_before = daemon.rss_kb();

  // Refused before any upgrade, with an answer and nothing else.
  struct Refusal {
    const char* what;
    std::string path, origin, status;
  };
  const std::vector<Refusal> refusals = {
      {"a wrong Origin", "/ws/room/0", "https://evil.example", "HTTP/1.1 403"},
      {"an Origin of --web-origin", "/ws/room/0", "https://game.example", kUpgraded},
      {"the page's own origin", "/ws/chat/0", "http://127.0.0.1", kUpgraded},
      {"no such shard", "/ws/room/7", "", "HTTP/1.1 404"},
  };
  for (const auto& r : refusals) {
    Raw raw(daemon.backend_port);
    EXPECT_EQ(raw.upgrade(r.path, r.origin).substr(0, r.status.size()), r.status) << r.what;
  }

  // Closed by a deadline: never upgrading (keep-alive), trickling the handshake (header
  // deadline), upgrading without a ticket (ticket wait).
  Raw never(daemon.backend_port);
  Raw no_ticket(daemon.backend_port);
  ASSERT_EQ(no_ticket.upgrade(), kUpgraded);
  Raw trickle(daemon.backend_port);
  std::thread trickler([&] {
    const std::string request = "GET /ws/room/0 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n";
    for (const char c : request)
      if (!trickle.send(std::string(1, c))) return;
      else std::this_thread::sleep_for(milliseconds(100));
  });
  EXPECT_TRUE(never.closed_within(seconds(6))) << "a connection that never upgrades";
  EXPECT_TRUE(no_ticket.closed_within(seconds(4))) << "an upgrade that presents no ticket";
  EXPECT_TRUE(trickle.closed_within(seconds(6))) << "a trickled handshake";
  trickler.join();

  // Closed for what it sends: a 100 MB frame (refused by its header: at most a few MB go
  // before the close), and 10,000 small frames a second.
  Raw huge(daemon.backend_port);
  ASSERT_EQ(huge.upgrade(), kUpgraded);
  huge.send(frame_header(100u << 20));
  const std::string chunk(1 << 20, 'x');
  int sent_mb = 0;
  while (sent_mb < 100 && huge.send(chunk)) ++sent_mb;
  EXPECT_LT(sent_mb, 100) << "the daemon read a 100 MB frame";
  Raw flood(daemon.backend_port);
  ASSERT_EQ(flood.upgrade(), kUpgraded);
  bool flood_open = true;
  const auto flood_end = Clock::now() + seconds(2);
  while (flood_open && Clock::now() < flood_end) {
    std::string batch;
    for (int i = 0; i < 100; ++i) batch += frame(std::string());
    flood_open = flood.send(batch);
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_TRUE(!flood_open || flood.closed_within(seconds(2))) << "10,000 frames a second";

  const std::string metrics = daemon.metrics();
  for (const char* reason : {"MessageTooLarge", "TooManyFrames", "NoTicketInTime"})
    EXPECT_NE(metrics.find("duelrun_room_refusals_total{reason=\"" + std::string(reason) + "\",transport=\"websocket\"}"),
              std::string::npos)
        << reason << "\n" << metrics;
  EXPECT_LT(daemon.rss_kb() - rss_before, 64 * 1024) << "the daemon grew with the hostile clients";
}

// A reader that never reads while a streaming partner fills its room with calls: its queue hits
// its cap and the connection closes; the daemon does not keep the backlog.
TEST(HostileWebSocket, AReaderThatNeverReadsIsClosedAtItsQueuesCap) {
  Daemon daemon;
  ASSERT_GT(daemon.backend_port, 0);
  const long rss_before = daemon.rss_kb();
  WebSocketRoomClient streamer(daemon.url());
  Recorder heard;
  streamer.add_listener(&heard);
  streamer.connect(kApp, daemon.ticket(1));
  const auto pump_until = [&](auto done, Clock::duration within) {
    for (const auto until = Clock::now() + within; !done() && Clock::now() < until;) {
      streamer.pump();
      std::this_thread::sleep_for(milliseconds(2));
    }
    return done();
  };
  ASSERT_TRUE(pump_until([&] { return streamer.is_connected_and_ready(); }, seconds(10)));
  streamer.create_room("slow", two_player_room());
  ASSERT_TRUE(pump_until([&] { return streamer.in_room(); }, seconds(10)));

  Raw reader(daemon.backend_port, 4096);
  ASSERT_EQ(reader.upgrade(), kUpgraded);
  reader.send(frame(to_server::Connect{kApp, daemon.ticket(2), 20000}) + frame(to_server::JoinRoom{"slow"}));
  ASSERT_TRUE(pump_until([&] { return heard.saw("entered 2"); }, seconds(10)));

  // Calls a second as the room core allows, each about 1 KB, and a stream record each frame.
  const std::string filler(1000, 'z');
  bool closed = false;
  for (const auto until = Clock::now() + seconds(30); !closed && Clock::now() < until;) {
    for (int i = 0; i < 4; ++i) streamer.rpc(1, "Reciver", {Value(filler)}, RpcTarget::Others);
    streamer.pump();
    std::this_thread::sleep_for(milliseconds(16));
    pollfd p{reader.fd(), 0, 0};
    closed = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
    if (!closed) closed = daemon.metrics().find("reason=\"SlowReader\"") != std::string::npos;
  }
  EXPECT_TRUE(closed) << "the reader that never reads was not closed";
  EXPECT_TRUE(streamer.in_room()) << "its partner stays";
  EXPECT_LT(daemon.rss_kb() - rss_before, 64 * 1024);
}

// A race of an ENet phone against a WebSocket phone through the daemon while a hostile client
// holds connections without tickets: both reach the finish, and the winner is paid.
TEST(HostileWebSocket, AnEnetPhoneAndAWebSocketPhoneRaceThroughTheDaemon) {
  Daemon daemon;
  ASSERT_GT(daemon.backend_port, 0);
  std::vector<std::unique_ptr<Raw>> idle;
  for (int i = 0; i < 6; ++i) {
    idle.push_back(std::make_unique<Raw>(daemon.backend_port));
    idle.back()->upgrade();
  }
  sim::Options o;
  o.command = "race";
  o.server = "127.0.0.1:" + std::to_string(daemon.backend_port);
  o.seed = 2;
  o.seconds = 14;  // the bots stop dodging then
  o.phoneTransports[1] = "websocket";
  ::testing::internal::CaptureStdout();
  const int rc = sim::runRace(o);
  std::stringstream out(::testing::internal::GetCapturedStdout());
  EXPECT_EQ(rc, 0);
  int reported = 0, lines = 0;
  for (std::string line; std::getline(out, line); ++lines) {
    const auto phone = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(phone.is_discarded()) << line;
    EXPECT_TRUE(phone["back_in_hub"].get<bool>()) << line;
    reported += phone["reported"].get<bool>();
  }
  EXPECT_EQ(lines, 2);
  EXPECT_GE(reported, 1) << "at least the winner's report counted";
  EXPECT_NE(daemon.metrics().find("duelrun_room_peers{state=\"admitted\",transport=\"websocket\"}"), std::string::npos);
}

// SIGTERM with a WebSocket player alone in a room: the drain waits out the room until its
// deadline, then the player hears goodbye and the daemon exits 0.
TEST(HostileWebSocket, ADrainSaysGoodbyeToWebSocketPeers) {
  Daemon daemon({"--drain-seconds", "2"});
  ASSERT_GT(daemon.backend_port, 0);
  WebSocketRoomClient phone(daemon.url());
  Recorder heard;
  phone.add_listener(&heard);
  phone.connect(kApp, daemon.ticket(1));
  const auto pump_until = [&](auto done, Clock::duration within) {
    for (const auto until = Clock::now() + within; !done() && Clock::now() < until;) {
      phone.pump();
      std::this_thread::sleep_for(milliseconds(2));
    }
    return done();
  };
  ASSERT_TRUE(pump_until([&] { return phone.is_connected_and_ready(); }, seconds(10)));
  phone.create_room("drained", two_player_room());
  ASSERT_TRUE(pump_until([&] { return phone.in_room(); }, seconds(10)));
  daemon.process->signal(SIGTERM);
  EXPECT_TRUE(pump_until([&] { return heard.saw("disconnected DisconnectByServer"); }, seconds(10)));
  EXPECT_EQ(daemon.process->wait_for_exit(milliseconds(10000)), 0);
}

}  // namespace
}  // namespace duelrun::room::testing
