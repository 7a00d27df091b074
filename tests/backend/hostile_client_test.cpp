// duelrun-server's HTTP side against clients that mean harm: trickles, floods, oversized and
// malformed requests, too many connections. Each case runs a real daemon on free ports; the
// attackers come from 127.0.0.2 and up, honest clients from 127.0.0.1.
#include <atomic>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <httplib.h>

#include <gtest/gtest.h>

#include "backend_test_support.h"
#include "daemon_process.h"
#include "protocol/backend/wire_format.h"
#include "raw_http.h"

namespace duelrun::backend::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A field of /proc/<pid>/status in bytes ("VmRSS", "VmHWM").
std::int64_t process_memory(pid_t pid, const std::string& field) {
  // A line reads like "VmRSS:", some blanks, then "2048 kB". stoll skips the blanks and stops at
  // the unit, so this one gives 2048 * 1024 = 2097152. If the field is absent or the process has
  // gone, the result is -1.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  }
  return -1;
}

// Each test starts its own daemon through start(), since the limits under test are command-line
// options. dir_ is declared before daemon_, so the daemon is killed before its directory object is
// destroyed.
class HostileClients : public ::testing::Test {
 protected:
  // Done before the first daemon starts: the trickle test holds a thousand sockets at a time, and
  // a child process inherits its parent's descriptor limit.
  static void SetUpTestSuite() { raise_descriptor_limit(); }

  // A daemon with the default limits, unless `extra` names others.
  void start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--data", (dir_.path() / "data").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    daemon_ = std::make_unique<DaemonProcess>(args);
    port_ = daemon_->port();
    ASSERT_GT(port_, 0) << daemon_->all_stderr();
  }

  // /health over a fresh connection from 127.0.0.1, given a couple of seconds.
  bool health_answers() {
    // A new client means a new connection, so a good answer also shows that the daemon still
    // accepts.
    httplib::Client http("127.0.0.1", port_);
    http.set_connection_timeout(2);
    http.set_read_timeout(2);
    auto r = http.Get("/health");
    return r && r->status == 200 && r->body == "ok\n";
  }

  std::unique_ptr<BackendClient> phone_client() { return http_client_on(port_); }

  TempDir dir_;
  std::unique_ptr<DaemonProcess> daemon_;
  int port_ = 0;
};

TEST_F(HostileClients, TricklingConnectionsAreCutOffWhileHonestClientsAreServed) {
  start({"--header-timeout", "2", "--body-timeout", "2"});
  Phone honest(phone_client());
  honest.sign_up("honest-device");

  // Three ways to hold a connection with a request that never ends: trickled headers, whole
  // headers and a trickled body, and a trickled Content-Length of 10^18.
  const std::string head = "POST /backend/v1/get_inventory HTTP/1.1\r\nHost: duelrun\r\n";
  struct Trickle {
    std::string request;
    std::size_t sent_at_once;
  };
  // sent_at_once goes out on connecting, the rest one byte a round. 22 is the length of the
  // Content-Length: 64 line with its line end and the blank line, so the second kind starts with
  // whole headers and trickles only its body. Those 64 bytes need 16 seconds or more, far past the
  // 2 allowed.
  const Trickle kinds[] = {
      {head + "Content-Length: 2\r\n\r\n{}", 0},
      {head + "Content-Length: 64\r\n\r\n" + std::string(64, ' '), head.size() + 22},
      {head + "Content-Length: 1000000000000000000\r\n\r\n", 0},
  };
  constexpr int kConnections = 1000;
  constexpr int kPerAddress = 100;  // under the default cap of connections per address
  std::vector<std::unique_ptr<RawConnection>> tricklers;
  std::vector<std::size_t> sent;
  for (int i = 0; i < kConnections; ++i) {
    const Trickle& kind = kinds[i % 3];
    // Integer division spreads the connections over ten addresses: 0 to 99 use loopback(2), 900 to
    // 999 use loopback(11).
    auto c = std::make_unique<RawConnection>(port_, loopback(2 + i / kPerAddress));
    ASSERT_TRUE(c->connected()) << "connection " << i;
    ASSERT_TRUE(c->send_all(std::string_view(kind.request).substr(0, kind.sent_at_once)));
    tricklers.push_back(std::move(c));
    sent.push_back(kind.sent_at_once);
  }

  // One byte each, four times a second, until the server has dropped them all.
  int probes_while_all_open = 0;
  int failed_probes = 0;
  int failed_calls = 0;
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    int open = 0;
    for (int i = 0; i < kConnections; ++i) {
      auto& c = *tricklers[static_cast<std::size_t>(i)];
      c.take_what_arrived();
      if (c.ended()) continue;
      ++open;
      const std::string& request = kinds[i % 3].request;
      auto& at = sent[static_cast<std::size_t>(i)];
      // The last byte of a request is held back for good, so no request becomes complete and the
      // server has to end the connection by time. at moves only after a successful send.
      if (at < request.size() - 1 && c.send_all(std::string_view(request).substr(at, 1))) ++at;
    }
    if (open == 0 || std::chrono::steady_clock::now() > give_up) break;
    if (!health_answers()) ++failed_probes;
    if (!honest.call("GameOver", {{"TS", "100"}}).ok()) ++failed_calls;
    // open was counted just before the probes, so this counts rounds that began with no trickle
    // yet cut off. A daemon that dropped connections at once would fail the check on it below.
    if (open == kConnections) ++probes_while_all_open;
    std::this_thread::sleep_for(250ms);
  }

  EXPECT_EQ(failed_probes, 0);
  EXPECT_EQ(failed_calls, 0);
  EXPECT_GE(probes_while_all_open, 2) << "the probes ran while every trickle was still open";
  for (int i = 0; i < kConnections; ++i) {
    const auto& c = *tricklers[static_cast<std::size_t>(i)];
    SCOPED_TRACE("connection " + std::to_string(i));
    EXPECT_TRUE(c.ended()) << "still open after 60 s";
    // The count would reach size - 1 if the server let the whole trickle through; less means it
    // cut in earlier.
    EXPECT_LT(sent[static_cast<std::size_t>(i)], kinds[i % 3].request.size() - 1) << "was let finish its request";
    EXPECT_EQ(c.received().find("200 OK"), std::string::npos);
  }
  EXPECT_TRUE(health_answers());
}

TEST_F(HostileClients, HeaderFloodsAreAnswered431AndLeaveMemoryFlat) {
  start();
  ASSERT_TRUE(health_answers());
  // Resident size before the floods. It is later compared with VmHWM, the peak, because that keeps
  // a rise whose memory has been freed again by then.
  const std::int64_t before = process_memory(daemon_->pid(), "VmRSS");
  ASSERT_GT(before, 0);

  // Two million small headers each, eight at once; and headers over the byte cap in few fields.
  std::string flood_chunk;
  // At six bytes a header, a chunk is 60,000 bytes, and 200 chunks make 2,000,000 headers or 12
  // MB. Eight such floods come to 96 MB, well over the 32 MiB of growth allowed below, so storing
  // them would show.
  for (int i = 0; i < 10000; ++i) flood_chunk += "A: 1\r\n";
  const std::string long_field = "X-Long: " + std::string(20000, 'x') + "\r\n";
  struct Flood {
    std::string chunk;
    int repeats;
  };
  std::vector<Flood> floods(8, Flood{flood_chunk, 200});
  // A single field line of 20,010 bytes, which has to be refused for its size and not for the
  // number of fields.
  floods.push_back({long_field, 1});
  std::vector<std::optional<RawAnswer>> answers(floods.size());
  std::vector<std::thread> attackers;
  for (std::size_t i = 0; i < floods.size(); ++i) {
    // i is captured by value, as the loop moves on while the thread runs. Each thread writes only
    // its own element of answers, sized beforehand, so no lock is needed.
    attackers.emplace_back([&, i] {
      RawConnection c(port_, loopback(2 + static_cast<int>(i)));
      // Sending and reading run side by side because the 431 can come while the flood is still
      // going out. The writer stops at the first failed send, and it must be joined before c goes
      // out of scope.
      std::thread writer([&] {
        if (!c.send_all("GET /health HTTP/1.1\r\nHost: duelrun\r\n")) return;
        for (int k = 0; k < floods[i].repeats; ++k) {
          if (!c.send_all(floods[i].chunk)) return;
        }
        c.send_all("\r\n");
      });
      answers[i] = c.read_answer(30s);
      writer.join();
    });
  }
  for (auto& t : attackers) t.join();

  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE("flood " + std::to_string(i));
    ASSERT_TRUE(answers[i].has_value());
    EXPECT_EQ(answers[i]->status, 431);
    EXPECT_EQ(answers[i]->json()["error"], (json{{"kind", "TooLarge"}, {"message", "Request headers too large"}}));
  }
  EXPECT_TRUE(health_answers());
  const std::int64_t peak = process_memory(daemon_->pid(), "VmHWM");
  EXPECT_LT(peak - before, 32 << 20) << "before " << before << " peak " << peak;
}

TEST_F(HostileClients, OversizedBodiesAreAnswered413TooLarge) {
  start();
  const std::string head = "POST /backend/v1/execute_function HTTP/1.1\r\nHost: duelrun\r\n";
  std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
  // Chunk sizes are hexadecimal: 2000 is 8192 bytes, so ten chunks make 81,920. No header
  // announces that total, so the daemon has to add it up as it reads.
  for (int i = 0; i < 10; ++i) chunked += "2000\r\n" + std::string(0x2000, ' ') + "\r\n";
  chunked += "0\r\n\r\n";
  struct Case {
    const char* what;
    std::string request;
  };
  // The last case sends no body at all, so its answer has to come from the declared length alone.
  const Case cases[] = {
      {"a declared 100 KiB body", head + "Content-Length: 102400\r\n\r\n" + std::string(102400, ' ')},
      {"chunks adding up past the cap", chunked},
      {"Content-Length 10^18", head + "Content-Length: 1000000000000000000\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection attacker(port_, loopback(2));
    std::thread writer([&] { attacker.send_all(c.request); });
    const auto answer = attacker.read_answer();
    writer.join();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 413);
    EXPECT_EQ(answer->json()["error"], (json{{"kind", "TooLarge"}, {"message", "Request body too large"}}));
    // The rest of a refused body may still be on its way, and on a kept connection it would be
    // taken for the next request.
    EXPECT_NE(answer->head.find("Connection: close"), std::string::npos);
  }
  EXPECT_TRUE(health_answers());
}

TEST_F(HostileClients, OutOfRangeNumbersAndBrokenRequestsAreAnswered400BadRequest) {
  start();
  Phone phone(phone_client());
  // The calls below carry a valid ticket, so a 400 cannot stem from a missing login.
  const std::string ticket = phone.login("device-1", true).value().session_ticket;

  // Numbers beyond a double, to every route: the request is wrong, no retry can succeed.
  namespace w = wire;
  const std::string_view routes[] = {w::kLogin,           w::kGetPlayerProfile, w::kUpdateDisplayName,
                                     w::kGetAccountByDisplayName, w::kGetUserData, w::kGetInventory,
                                     w::kGetStatistics,   w::kGetLeaderboard,   w::kGetLeaderboardAroundPlayer,
                                     w::kGetFriendsList,  w::kExecuteFunction};
  // The largest double is about 1.8e308, so -1e309 is just past the range on the negative side.
  // The last body is a GameOver call with a stray field n, showing that a bad number outside the
  // arguments also refuses the request.
  const char* bodies[] = {R"({"a": 1e999999})", R"({"a": -1e309})", "[1e400]",
                          R"({"function_name":"GameOver","arguments":{"TS":"1"},"n":123e4567})"};
  httplib::Client http("127.0.0.1", port_);
  for (const auto route : routes) {
    for (const char* body : bodies) {
      SCOPED_TRACE(std::string(route) + " " + body);
      auto r = http.Post((std::string(w::kPathPrefix) + std::string(route)).c_str(),
                         {{"Authorization", "Bearer " + ticket}}, body, "application/json");
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 400);
      const json answer = json::parse(r->body, nullptr, false);
      EXPECT_EQ(answer["error"]["kind"], "BadRequest");
      EXPECT_EQ(answer["error"]["message"].get<std::string>().rfind("Request body holds a number out of range", 0), 0u)
          << r->body;
    }
  }
  EXPECT_EQ(phone.coins(), 0);

  // Requests whose HTTP framing is broken: 400, and the connection is closed.
  const std::string post = "POST /backend/v1/get_inventory HTTP/1.1\r\nHost: duelrun\r\n";
  // In turn: no proper request line, an unknown HTTP version, a header line without a colon, a
  // length that is no number, two lengths that disagree, and a chunk size that is not hexadecimal.
  const std::string broken[] = {
      "GARBAGE\r\n\r\n",
      "GET /health HTTP/9.9\r\n\r\n",
      "GET /health HTTP/1.1\r\nNo colon here\r\n\r\n",
      post + "Content-Length: twelve\r\n\r\n",
      post + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
      post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
  };
  for (const auto& request : broken) {
    SCOPED_TRACE(request);
    RawConnection attacker(port_, loopback(2));
    ASSERT_TRUE(attacker.send_all(request));
    const auto answer = attacker.read_answer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 400);
    EXPECT_EQ(answer->json()["error"], (json{{"kind", "BadRequest"}, {"message", "Malformed HTTP request"}}));
    // After broken framing there is no telling where the next request starts, so the connection
    // cannot be kept.
    EXPECT_TRUE(attacker.closed_by_server(5s));
  }
  EXPECT_TRUE(health_answers());
}

TEST_F(HostileClients, ConnectionsPerAddressAreCappedAndIdleOnesClosed) {
  start({"--max-connections-per-address", "4", "--keep-alive", "1"});
  const std::string health = "GET /health HTTP/1.1\r\nHost: duelrun\r\n\r\n";
  // The request does not ask for a close, so a served connection stays open and keeps its place
  // under the cap.
  auto served = [&](RawConnection& c) {
    if (!c.send_all(health)) return false;
    const auto answer = c.read_answer(5s);
    return answer && answer->status == 200;
  };

  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawConnection>(port_, loopback(30)));
    EXPECT_TRUE(served(*held.back())) << "connection " << i << " within the cap";
  }
  RawConnection over(port_, loopback(30));
  // The result is ignored, since the server may drop the connection before the request is sent.
  over.send_all(health);
  EXPECT_TRUE(over.closed_by_server(5s));
  EXPECT_EQ(over.received(), "") << "dropped unanswered";
  RawConnection elsewhere(port_, loopback(31));
  EXPECT_TRUE(served(elsewhere)) << "other addresses are not affected";

  // The kept-alive ones idle past the keep-alive and are closed; a silent one as well.
  RawConnection silent(port_, loopback(32));
  for (auto& c : held) EXPECT_TRUE(c->closed_by_server(10s));
  EXPECT_TRUE(silent.closed_by_server(10s));
  held.clear();
  // Their places are free again, and a phone whose kept-alive connection was closed carries on.
  bool admitted = false;
  // The client can see a close before the server has given the place back, so this tries up to 50
  // times, 100 ms apart. Each refused connection is destroyed before the next try.
  for (int attempt = 0; attempt < 50 && !admitted; ++attempt) {
    RawConnection again(port_, loopback(30));
    admitted = served(again);
    if (!admitted) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(admitted);
  Phone phone(phone_client());
  phone.sign_up("device-1");
  // 1.5 seconds outlast the 1-second keep-alive, so the next call finds its old connection closed
  // and has to open a new one.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(phone.call("GameOver", {{"TS", "100"}}).ok());
}

}  // namespace
}  // namespace duelrun::backend::testing
