// The backend core without HTTP: "GameOver" and login per second straight into SQLite.
// Set against the HTTP figures, it shows how much of a request's cost is storage.
// BM_CoreGameOver posts a score that does not beat the player's best, the common case; BM_CoreGameOverNewHigh
// beats the best on every call, so each call also moves the player on the leaderboard (the
// statistic's row and its leaderboard counts). The difference between the two is that move.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "server/backend/backend_core.h"
#include "server/backend/sqlite_storage.h"
#include "server/tickets/random_ids.h"
#include "server/tickets/session_tickets.h"

namespace {

using namespace duelrun;
using namespace duelrun::backend;

// The clock is driven by hand so that a benchmark can let each run take its time.
class CoreWorld {
 public:
  CoreWorld() : dir_(make_dir()), storage_(dir_ / "backend.sqlite3"), core_(storage_, clock_, settings()) {}
  ~CoreWorld() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  BackendCore& core() { return core_; }
  ManualClock& clock() { return clock_; }

 private:
  static std::filesystem::path make_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "duelrun-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }
  static BackendSettings settings() {
    BackendSettings s;
    s.ticket_key = random_bytes(32);
    return s;
  }
  std::filesystem::path dir_;
  ManualClock clock_;
  SqliteStorage storage_;
  BackendCore core_;
};

void BM_CoreGameOver(benchmark::State& state) {
  CoreWorld world;
  const std::string ticket = world.core().login_with_device_id("bench", true).value().session_ticket;
  // A score inside the head start every run earns, so back-to-back calls are never refused as too fast.
  const FunctionArgs args{{"TS", "90"}};
  for (auto _ : state) {
    auto r = world.core().execute_function(ticket, "GameOver", args, true);
    if (!r) state.SkipWithError(r.error().message.c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoreGameOver)->MinTime(2.0);

// Players take turns, each beating its own best by 100 points; the clock moves on by what the
// player's run needs (6 ms a point is more than enough), and a player signs in afresh before its
// ticket could expire.
void BM_CoreGameOverNewHigh(benchmark::State& state) {
  struct Player {
    std::string device;
    std::string ticket;
    std::int64_t signed_in_ms = 0;
    std::int64_t last_ms = 0;
    std::int64_t best = 0;
  };
  CoreWorld world;
  auto sign_in = [&](Player& p) {
    p.ticket = world.core().login_with_device_id(p.device, true).value().session_ticket;
    p.signed_in_ms = p.last_ms = world.clock().now_ms();
  };
  std::vector<Player> players(64);
  for (std::size_t i = 0; i < players.size(); ++i) {
    players[i].device = "bench-" + std::to_string(i);
    sign_in(players[i]);
  }
  constexpr std::int64_t kStep = 100;
  constexpr std::int64_t kMsPerPoint = 6;
  constexpr std::int64_t kResignMs = 12 * 3600 * 1000;
  std::size_t turn = 0;
  for (auto _ : state) {
    Player& p = players[turn++ % players.size()];
    if (world.clock().now_ms() - p.signed_in_ms > kResignMs) {  // before the wait: signing in restarts the run
      state.PauseTiming();
      sign_in(p);
      state.ResumeTiming();
    }
    const std::int64_t score = p.best + kStep;
    const std::int64_t wait = p.last_ms + kMsPerPoint * score - world.clock().now_ms();
    if (wait > 0) world.clock().advance(std::chrono::milliseconds(wait));
    auto r = world.core().execute_function(p.ticket, "GameOver", {{"TS", std::to_string(score)}}, true);
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      break;
    }
    p.best = score;
    p.last_ms = world.clock().now_ms();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoreGameOverNewHigh)->MinTime(2.0);

void BM_CoreLogin(benchmark::State& state) {
  CoreWorld world;
  world.core().login_with_device_id("bench", true);
  for (auto _ : state) {
    auto r = world.core().login_with_device_id("bench", false);
    if (!r) state.SkipWithError(r.error().message.c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoreLogin)->MinTime(2.0);

void BM_TicketVerify(benchmark::State& state) {
  const SessionTickets tickets(random_bytes(32), std::chrono::hours(24));
  const std::string ticket = tickets.issue("0123456789abcdef", 0);
  for (auto _ : state) benchmark::DoNotOptimize(tickets.verify(ticket, 1));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TicketVerify);

}  // namespace

BENCHMARK_MAIN();
