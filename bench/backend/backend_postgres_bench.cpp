// "GameOver" calls per second with 1, 2 and 4 duelrun-server processes on one PostgreSQL
// (fsync and synchronous_commit on), each beside the limit of the stack under it measured in
// the same run at the same number of database connections: a bare libpq loop issuing the very
// statements one "GameOver" issues, one transaction per call. The SQLite daemon on one core is
// printed beside, under the same load.
//
// CPUs count within the process's affinity mask (run it under taskset): daemon i is held to the
// i-th, PostgreSQL to the four after the daemons', the clients to the rest. Each daemon runs
// --threads T (default 4, the daemon's default on PostgreSQL) with one database connection per
// thread, and has C client connections (default 16) calling "GameOver" back to back, each for
// one of 64 players of its own in turn with a score from 0 to 99, so that the board moves.
//   DUELRUN_BENCH_THREADS=T DUELRUN_BENCH_CLIENTS=C DUELRUN_BENCH_SECONDS=S backend_postgres_bench
#include <libpq-fe.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bench/backend/bench_daemon.h"
#include "bench/backend/closed_loop.h"
#include "bench/bench_machine.h"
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

constexpr int kPlayersPerConnection = 64;

// One phone's kept-alive connection: logs in its players, then runs "GameOver" for each in turn
// with a score from 0 to 99 (inside the head start every run earns, so back-to-back calls are
// never refused as too fast).
std::function<void()> http_game_over(int port, const std::string& device) {
  auto http = std::make_shared<httplib::Client>("127.0.0.1", port);
  http->set_tcp_nodelay(true);
  http->set_keep_alive(true);
  auto players = std::make_shared<std::vector<httplib::Headers>>();
  for (int p = 0; p < kPlayersPerConnection; ++p) {
    auto login = http->Post("/backend/v1/login_with_device_id",
                            json{{"device_id", numbered(device + "-", p)}, {"create_account", true}}.dump(), "application/json");
    if (!login || login->status != 200) throw std::runtime_error("login failed");
    players->push_back(
        {{"Authorization", "Bearer " + json::parse(login->body)["result"]["session_ticket"].get<std::string>()}});
  }
  auto rng = std::make_shared<std::mt19937>(static_cast<unsigned>(std::hash<std::string>{}(device)));
  auto next = std::make_shared<std::size_t>(0);
  return [http, players, rng, next] {
    const std::string body =
        json{{"function_name", "GameOver"}, {"arguments", {{"TS", std::to_string((*rng)() % 100)}}}, {"generate_event", true}}.dump();
    auto r = http->Post("/backend/v1/execute_function", (*players)[(*next)++ % players->size()], body, "application/json");
    if (!r || r->status != 200) throw std::runtime_error("GameOver failed");
  };
}

duelrun::bench::LoadFigures daemons_rate(const std::vector<std::unique_ptr<duelrun::bench::BenchDaemon>>& daemons,
                                         int clients, double seconds, const std::string& tag,
                                         const std::vector<int>& client_cpus) {
  const int total = static_cast<int>(daemons.size()) * clients;
  return duelrun::bench::closed_loop(total, seconds, client_cpus, [&](int t) {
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

duelrun::bench::LoadFigures bare_rate(const std::string& conninfo, int connections, double seconds, int round,
                                      const std::vector<int>& client_cpus) {
  return duelrun::bench::closed_loop(connections, seconds, client_cpus, [&](int t) -> std::function<void()> {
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
  const auto& cpus = duelrun::bench::start_cpus();
  auto cpu_range = [&](std::size_t from, std::size_t count) {
    std::vector<int> out;
    for (std::size_t i = from; i < from + count && i < cpus.size(); ++i) out.push_back(cpus[i]);
    return out;
  };
  // Daemons on the first four, PostgreSQL on the next four, clients on the rest (or beside
  // PostgreSQL when the mask is too small to keep them apart).
  const std::vector<int> pg_cpus = cpu_range(4, 4);
  std::vector<int> client_cpus = cpu_range(8, cpus.size());
  if (client_cpus.empty()) client_cpus = pg_cpus.empty() ? cpus : pg_cpus;
  auto list = [](const std::vector<int>& v) {
    std::string out;
    for (const int c : v) {
      if (!out.empty()) out += ',';
      out += std::to_string(c);
    }
    return out.empty() ? std::string("any") : out;
  };
  try {
    duelrun::bench::print_machine_line("backend_postgres_bench");
    duelrun::testing::PostgresServerOptions pg_options{true, 400, pg_cpus};
    duelrun::testing::PostgresServer server(pg_options);
    server.admin("CREATE DATABASE bench");
    const std::string conninfo = server.conninfo("bench");
    // The daemons share one signing key; the first one started makes it, and the schema.
    const std::string key = (server.socket_dir() / "ticket.key").string();
    std::printf("GameOver calls/s; daemons on CPUs %s (one each) with --threads %d (one database connection each), "
                "PostgreSQL on %s, clients on %s; %d client connections per daemon, %.0f s per figure\n",
                list(cpu_range(0, 4)).c_str(), threads, list(pg_cpus).c_str(), list(client_cpus).c_str(), clients, seconds);
    std::printf("%-28s %12s %9s %9s %12s %8s\n", "", "calls/s", "p50 ms", "p99 ms", "bare libpq", "share");
    double first = 0;
    for (int processes : {1, 2, 4}) {
      std::vector<std::unique_ptr<duelrun::bench::BenchDaemon>> daemons;
      for (int i = 0; i < processes; ++i) {
        daemons.push_back(std::make_unique<duelrun::bench::BenchDaemon>(
            DUELRUN_SERVER_PATH, duelrun::bench::allowed_cpu(static_cast<std::size_t>(i)),
            std::vector<std::string>{"--store", conninfo, "--ticket-key", key, "--threads", std::to_string(threads)},
            SIGTERM));
      }
      const auto figures = daemons_rate(daemons, clients, seconds, numbered("p", processes) + "-", client_cpus);
      daemons.clear();
      const double rate = figures.calls_per_s;
      const double bare = bare_rate(conninfo, processes * threads, seconds, processes, client_cpus).calls_per_s;
      if (processes == 1) first = rate;
      std::printf("%d PostgreSQL process%-9s %12.0f %9.3f %9.3f %12.0f %7.0f%%", processes, processes == 1 ? "" : "es", rate,
                  figures.p50_ms, figures.p99_ms, bare, 100 * rate / bare);
      if (processes > 1) std::printf("   %.2fx of one process", rate / first);
      std::printf("\n");
      std::fflush(stdout);
    }
    {
      std::vector<std::unique_ptr<duelrun::bench::BenchDaemon>> sqlite;
      sqlite.push_back(std::make_unique<duelrun::bench::BenchDaemon>(
          DUELRUN_SERVER_PATH, duelrun::bench::allowed_cpu(0), std::vector<std::string>{}, SIGTERM));
      const auto figures = daemons_rate(sqlite, clients, seconds, "s-", client_cpus);
      std::printf("%-28s %12.0f %9.3f %9.3f\n", "1 SQLite process (WAL)", figures.calls_per_s, figures.p50_ms,
                  figures.p99_ms);
    }
    duelrun::bench::print_machine_line("backend_postgres_bench");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "backend_postgres_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
