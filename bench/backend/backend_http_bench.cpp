// Requests per second of login and "GameOver" through a real duelrun-server on loopback, with the
// daemon held to one core and many clients, each on its own kept-alive connection.
// DUELRUN_BENCH_BASELINE_SERVER names another build of duelrun-server (an older one) to run the
// same benchmarks against in the same run, under the name "baseline". DUELRUN_BENCH_THREADS sets
// the current server's --threads (default 4, as the daemon's own default). "current" logs every
// request (the default, --log-level info); "no_request_log" is the same server with --log-level
// warn, so that the request log's cost reads off side by side.
#include <sched.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bench_daemon.h"

namespace {

using nlohmann::json;

// The daemon under test: started once for all benchmarks, pinned to one CPU.
class Daemon : public duelrun::bench::BenchDaemon {
 public:
  Daemon(const std::string& program, int cpu, int threads, std::vector<std::string> extra)
      : BenchDaemon(program, cpu, with_threads(threads, std::move(extra)), SIGTERM) {}

 private:
  static std::vector<std::string> with_threads(int threads, std::vector<std::string> extra) {
    extra.insert(extra.begin(), {"--threads", std::to_string(threads)});
    return extra;
  }
};

class Caller {
 public:
  explicit Caller(int port) : http_("127.0.0.1", port) {
    http_.set_tcp_nodelay(true);
    http_.set_keep_alive(true);
  }
  json post(const char* call, const json& body) {
    auto r = http_.Post((std::string("/backend/v1/") + call).c_str(), headers_, body.dump(), "application/json");
    if (!r) throw std::runtime_error(std::string(call) + " failed: " + httplib::to_string(r.error()));
    if (r->status != 200) throw std::runtime_error(std::string(call) + " failed: HTTP " + std::to_string(r->status) + " " + r->body);
    return json::parse(r->body)["result"];
  }
  void login(const std::string& device) {
    const json r = post("login_with_device_id", {{"device_id", device}, {"create_account", true}});
    headers_ = {{"Authorization", "Bearer " + r["session_ticket"].get<std::string>()}};
  }

 private:
  httplib::Client http_;
  httplib::Headers headers_;
};

void BM_Login(benchmark::State& state, int port) {
  Caller caller(port);
  const std::string device = "bench-login-" + std::to_string(state.thread_index());
  const json body{{"device_id", device}, {"create_account", true}};
  try {
    for (auto _ : state) benchmark::DoNotOptimize(caller.post("login_with_device_id", body));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_GameOver(benchmark::State& state, int port) {
  Caller caller(port);
  // A score inside the head start every run earns, so back-to-back calls are never refused as too fast.
  const json body{{"function_name", "GameOver"}, {"arguments", {{"TS", "90"}}}, {"generate_event", true}};
  try {
    caller.login("bench-gameover-" + std::to_string(state.thread_index()));
    for (auto _ : state) benchmark::DoNotOptimize(caller.post("execute_function", body));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  state.SetItemsProcessed(state.iterations());
}


}  // namespace

int main(int argc, char** argv) {
  // DUELRUN_BENCH_DAEMON_CPU picks the core the daemon is held to (default 0).
  const char* cpu_text = std::getenv("DUELRUN_BENCH_DAEMON_CPU");
  const int cpu = cpu_text != nullptr ? std::atoi(cpu_text) : 0;
  signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  // The baseline is a thread-per-connection server: it needs a thread for every client.
  struct Target {
    std::string name;
    std::string program;
    int threads;
    std::vector<std::string> extra;
  };
  const char* threads_text = std::getenv("DUELRUN_BENCH_THREADS");
  const int threads = threads_text != nullptr ? std::atoi(threads_text) : 4;
  std::vector<Target> targets{{"current", DUELRUN_SERVER_PATH, threads, {}},
                              {"no_request_log", DUELRUN_SERVER_PATH, threads, {"--log-level", "warn"}}};
  if (const char* baseline = std::getenv("DUELRUN_BENCH_BASELINE_SERVER")) targets.insert(targets.begin(), {"baseline", baseline, 96, {}});
  std::vector<std::unique_ptr<Daemon>> daemons;
  for (const auto& target : targets) {
    daemons.push_back(std::make_unique<Daemon>(target.program, cpu, target.threads, target.extra));
    const int port = daemons.back()->port();
    for (auto* b : {benchmark::RegisterBenchmark(("BM_Login/" + target.name).c_str(), BM_Login, port),
                    benchmark::RegisterBenchmark(("BM_GameOver/" + target.name).c_str(), BM_GameOver, port)}) {
      b->ThreadRange(1, 64)->UseRealTime()->MinTime(2.0);
    }
  }
  benchmark::AddCustomContext("daemon", "duelrun-server on CPU " + std::to_string(cpu) + ", SQLite WAL, synchronous NORMAL");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
