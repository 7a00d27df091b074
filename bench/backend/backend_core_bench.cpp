// The backend core without HTTP: "GameOver" and login per second straight into SQLite.
// Set against the HTTP figures, it shows how much of a request's cost is storage.
#include <filesystem>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "server/backend/backend_core.h"
#include "server/backend/random_ids.h"
#include "server/backend/session_tickets.h"
#include "server/backend/sqlite_storage.h"

namespace {

using namespace duelrun::backend;

class CoreWorld {
 public:
  CoreWorld() : dir_(make_dir()), storage_(dir_ / "backend.sqlite3"), core_(storage_, clock_, settings()) {}
  ~CoreWorld() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  BackendCore& core() { return core_; }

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
  SystemClock clock_;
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
