// Several back-end processes on one PostgreSQL behind one address (--reuse-port): whichever
// process takes a connection, the phone's answers are the same, and one process can stop while
// the address goes on serving.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/backend/backend_test_support.h"
#include "tests/backend/daemon_process.h"
#include "tests/backend/raw_http.h"
#include "tests/support/postgres_server.h"

namespace duelrun::backend::testing {
namespace {

// One call on a connection of its own, so that the kernel picks a process for each.
nlohmann::json call(int port, const std::string& name, const std::string& body, const std::string& ticket = {}) {
  RawConnection connection(port);
  std::string request = "POST /backend/v1/" + name + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  if (!ticket.empty()) request += "Authorization: Bearer " + ticket + "\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  if (!connection.send_all(request)) return {};
  const auto answer = connection.read_answer();
  return answer && answer->status == 200 ? answer->json()["result"] : nlohmann::json();
}

double answered_game_overs(int metrics_port) {
  RawConnection connection(metrics_port);
  connection.send_all("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const auto answer = connection.read_answer();
  if (!answer) return -1;
  std::istringstream in(answer->body);
  const std::string series = R"(duelrun_http_requests_total{route="/backend/v1/execute_function",status="200"} )";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(series, 0) == 0) return std::stod(line.substr(series.size()));
  }
  return 0;
}

TEST(SharedPort, TwoProcessesOnOneDatabaseServeOneAddressAndEitherMayStop) {
  duelrun::testing::PostgresDatabase database;
  TempDir dir;
  const std::vector<std::string> shared{"--store", database.conninfo(), "--ticket-key", (dir.path() / "key").string(),
                                        "--reuse-port", "--metrics-listen", "127.0.0.1:0"};
  DaemonProcess first(shared);
  const auto first_ready = first.ready_line();
  ASSERT_TRUE(first_ready && first_ready->contains("metrics_port"));
  const int port = (*first_ready)["backend_port"];
  std::vector<std::string> second_args = shared;
  second_args.insert(second_args.end(), {"--backend-port", std::to_string(port)});
  DaemonProcess second(second_args);
  const auto second_ready = second.ready_line();
  ASSERT_TRUE(second_ready && second_ready->contains("metrics_port"));

  const auto login = call(port, "login_with_device_id", R"({"device_id":"device-1","create_account":true})");
  ASSERT_TRUE(login.contains("session_ticket")) << login.dump();
  const std::string ticket = login["session_ticket"];
  const auto registered = call(port, "execute_function", R"({"function_name":"CompleteRegisteration"})", ticket);
  ASSERT_EQ(registered["result"]["Coins"], 150) << registered.dump();

  // One coin a run: every run, through either process, adds to what the other one wrote.
  const std::string run = R"({"function_name":"GameOver","arguments":{"TS":"10"}})";
  int coins = 150;
  for (int i = 0; i < 30; ++i) {
    const auto answer = call(port, "execute_function", run, ticket);
    ASSERT_EQ(answer["result"]["Coins"], ++coins) << answer.dump();
  }
  const double by_first = answered_game_overs((*first_ready)["metrics_port"]);
  const double by_second = answered_game_overs((*second_ready)["metrics_port"]);
  EXPECT_GT(by_first, 0);
  EXPECT_GT(by_second, 0);
  EXPECT_EQ(by_first + by_second, 31);

  // The first one stops; the address goes on serving the same account through the second.
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait_for_exit(), 0);
  for (int i = 0; i < 10; ++i) {
    const auto answer = call(port, "execute_function", run, ticket);
    ASSERT_EQ(answer["result"]["Coins"], ++coins) << answer.dump();
  }
}

}  // namespace
}  // namespace duelrun::backend::testing
