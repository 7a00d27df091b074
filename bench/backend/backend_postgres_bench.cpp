// "GameOver" calls per second with 1, 2 and 4 duelrun-server processes on one PostgreSQL
// (fsync and synchronous_commit on), each beside the limit of the stack under it measured in
// the same run at the same number of database connections: a bare libpq loop issuing the very
// statements one "GameOver" issues, one transaction per call. The SQLite daemon on one core is
// printed beside, under the same load.
//
// Each daemon is held to a core of its own (0, 1, 2, 3) and runs --threads T (default 4, the
// daemon's default) with one database connection per thread; each has C client connections
// (default 16), each a player of its own calling "GameOver" back to back.
//   DUELRUN_BENCH_THREADS=T DUELRUN_BENCH_CLIENTS=C DUELRUN_BENCH_SECONDS=S backend_postgres_bench
#include <libpq-fe.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bench_daemon.h"
#include "tests/support/postgres_server.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// prefix + n, built by appending (g++ 12 warns falsely about "literal" + std::to_string()).
std::string numbered(std::string prefix, long n) {
  prefix += std::to_string(n);
  return prefix;
}

int env_or(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::atoi(text) : fallback;
}

// Runs `calls` threads, each calling `one_call(thread)` until told to stop; returns the calls
// finished per second over `seconds`, after a second of warm-up.
template <class Setup>
double calls_per_second(int calls, double seconds, Setup setup) {
  std::atomic<long> done{0};
  std::atomic<bool> stop{false};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  std::atomic<bool> failed{false};
  for (int t = 0; t < calls; ++t) {
    threads.emplace_back([&, t] {
      try {
        auto call = setup(t);
        ++ready;
        while (!stop) {
          call();
          ++done;
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "backend_postgres_bench: %s\n", e.what());
        failed = true;
        ++ready;
      }
    });
  }
  while (ready < calls) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long before = done;
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const long after = done;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  for (auto& t : threads) t.join();
  if (failed) throw std::runtime_error("a caller failed");
  return static_cast<double>(after - before) / elapsed;
}

// One phone's kept-alive connection: logs in a player of its own, then runs "GameOver".
auto http_game_over(int port, const std::string& device) {
  auto http = std::make_shared<httplib::Client>("127.0.0.1", port);
  http->set_tcp_nodelay(true);
  http->set_keep_alive(true);
  auto login = http->Post("/backend/v1/login_with_device_id", json{{"device_id", device}, {"create_account", true}}.dump(),
                          "application/json");
  if (!login || login->status != 200) throw std::runtime_error("login failed");
  const httplib::Headers headers{
      {"Authorization", "Bearer " + json::parse(login->body)["result"]["session_ticket"].get<std::string>()}};
  // A score inside the head start every run earns, so back-to-back calls are never refused as too fast.
  const std::string body = json{{"function_name", "GameOver"}, {"arguments", {{"TS", "90"}}}, {"generate_event", true}}.dump();
  return [http, headers, body] {
    auto r = http->Post("/backend/v1/execute_function", headers, body, "application/json");
    if (!r || r->status != 200) throw std::runtime_error("GameOver failed");
  };
}

double daemons_rate(const std::vector<std::unique_ptr<duelrun::bench::BenchDaemon>>& daemons, int clients,
                    double seconds, const std::string& tag) {
  const int total = static_cast<int>(daemons.size()) * clients;
  return calls_per_second(total, seconds, [&](int t) {
    return http_game_over(daemons[static_cast<std::size_t>(t) % daemons.size()]->port(), numbered(tag, t));
  });
}

// The statements the PostgreSQL store sends for one "GameOver" of a known player, in order,
// prepared once per connection; the high score is already above the run's, as in the daemons.
class BareGameOver {
 public:
  BareGameOver(const std::string& conninfo, std::string player) : conn_(PQconnectdb(conninfo.c_str())), player_(std::move(player)) {
    if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn_));
    const char* statements[] = {
        "SELECT player_id, device_id, COALESCE(display_name, ''), registration_completed FROM accounts "
        "WHERE player_id = $1 FOR UPDATE",
        "SELECT since_ms FROM run_clocks WHERE player_id = $1",
        "INSERT INTO run_clocks (player_id, since_ms) VALUES ($1, $2) "
        "ON CONFLICT (player_id) DO UPDATE SET since_ms = excluded.since_ms",
        "INSERT INTO currency AS c (player_id, code, balance) VALUES ($1, $2, $3) "
        "ON CONFLICT (player_id, code) DO UPDATE SET balance = c.balance + excluded.balance RETURNING balance",
        "SELECT value FROM statistics WHERE player_id = $1 AND name = $2",
    };
    for (std::size_t i = 0; i < std::size(statements); ++i) {
      PGresult* r = PQprepare(conn_, numbered("b", static_cast<long>(i)).c_str(), statements[i], 0, nullptr);
      const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
      if (!ok) throw std::runtime_error(PQerrorMessage(conn_));
    }
    seed("INSERT INTO accounts (player_id, device_id, created_ms) VALUES ($1, $1, 0) ON CONFLICT DO NOTHING");
    seed("INSERT INTO statistics (player_id, name, value, account_seq) "
         "SELECT $1, 'ScoreK', 1000, seq FROM accounts WHERE player_id = $1 ON CONFLICT DO NOTHING");
  }
  ~BareGameOver() { PQfinish(conn_); }
  BareGameOver(const BareGameOver&) = delete;
  BareGameOver& operator=(const BareGameOver&) = delete;

  void operator()() {
    command("BEGIN ISOLATION LEVEL READ COMMITTED");
    const std::string now = numbered("", ++clock_);
    prepared(0, {player_.c_str()});
    prepared(1, {player_.c_str()});
    prepared(2, {player_.c_str(), now.c_str()});
    prepared(3, {player_.c_str(), "CO", "9"});
    prepared(4, {player_.c_str(), "ScoreK"});
    command("COMMIT");
  }

 private:
  void check(PGresult* r) {
    const auto status = PQresultStatus(r);
    PQclear(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw std::runtime_error(PQerrorMessage(conn_));
  }
  void command(const char* sql) { check(PQexec(conn_, sql)); }
  void prepared(int index, std::vector<const char*> values) {
    const std::string name = numbered("b", index);
    check(PQexecPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
  }
  void seed(const char* sql) {
    const char* values[] = {player_.c_str()};
    check(PQexecParams(conn_, sql, 1, nullptr, values, nullptr, nullptr, 0));
  }

  PGconn* conn_;
  std::string player_;
  long clock_ = 0;
};

double bare_rate(const std::string& conninfo, int connections, double seconds, int round) {
  return calls_per_second(connections, seconds, [&](int t) {
    auto call = std::make_shared<BareGameOver>(conninfo, numbered(numbered("bare", round) + "-", t));
    return [call] { (*call)(); };
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::puts("Usage: backend_postgres_bench (settings from DUELRUN_BENCH_THREADS, _CLIENTS, _SECONDS)");
    return std::string(argv[1]) == "--help" ? 0 : 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const int threads = env_or("DUELRUN_BENCH_THREADS", 4);
  const int clients = env_or("DUELRUN_BENCH_CLIENTS", 16);
  const double seconds = env_or("DUELRUN_BENCH_SECONDS", 5);
  try {
    duelrun::testing::PostgresServer server({true, 400});
    server.admin("CREATE DATABASE bench");
    const std::string conninfo = server.conninfo("bench");
    // The daemons share one signing key; the first one started makes it, and the schema.
    const std::string key = (server.socket_dir() / "ticket.key").string();
    std::printf("GameOver calls/s; daemons on their own cores with --threads %d (one database connection each), "
                "%d client connections per daemon, %.0f s per figure\n",
                threads, clients, seconds);
    std::printf("%-28s %12s %12s %8s\n", "", "calls/s", "bare libpq", "share");
    double first = 0;
    for (int processes : {1, 2, 4}) {
      std::vector<std::unique_ptr<duelrun::bench::BenchDaemon>> daemons;
      for (int i = 0; i < processes; ++i) {
        daemons.push_back(std::make_unique<duelrun::bench::BenchDaemon>(
            DUELRUN_SERVER_PATH, i, std::vector<std::string>{"--store", conninfo, "--ticket-key", key, "--threads", std::to_string(threads)},
            SIGTERM));
      }
      const double rate = daemons_rate(daemons, clients, seconds, numbered("p", processes) + "-");
      daemons.clear();
      const double bare = bare_rate(conninfo, processes * threads, seconds, processes);
      if (processes == 1) first = rate;
      std::printf("%d PostgreSQL process%-9s %12.0f %12.0f %7.0f%%", processes, processes == 1 ? "" : "es", rate, bare,
                  100 * rate / bare);
      if (processes > 1) std::printf("   %.2fx of one process", rate / first);
      std::printf("\n");
      std::fflush(stdout);
    }
    {
      std::vector<std::unique_ptr<duelrun::bench::BenchDaemon>> sqlite;
      sqlite.push_back(std::make_unique<duelrun::bench::BenchDaemon>(
          DUELRUN_SERVER_PATH, 0, std::vector<std::string>{"--threads", std::to_string(threads)}, SIGTERM));
      std::printf("%-28s %12.0f\n", "1 SQLite process (WAL)", daemons_rate(sqlite, clients, seconds, "s-"));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "backend_postgres_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
