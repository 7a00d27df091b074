// What one answered request costs the I/O thread that answers it: its counts, its latency
// bucket and its log line (written by the log's own thread to /dev/null), against the counts alone.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "server/daemon/daemon_log.h"
#include "server/daemon/request_recorder.h"

namespace {

using duelrun::server::AnsweredRequest;
using duelrun::server::DaemonLog;
using duelrun::server::LogLevel;
using duelrun::server::RequestRecorder;

void BM_AnsweredRequest(benchmark::State& state, LogLevel level) {
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  duelrun::metrics::Registry registry;
  std::uint64_t dropped = 0;
  {
    DaemonLog log(null_fd, level, "duelrun-server: ");
    RequestRecorder recorder(registry, {"/backend/v1/execute_function"}, &log,
                             [](std::string_view) { return std::string("0123456789abcdef"); });
    const AnsweredRequest request{"POST", "/backend/v1/execute_function", 200, std::chrono::microseconds(57),
                                  "0123456789abcdef", "127.0.0.1", 90, 110};
    for (auto _ : state) recorder.answered(request);
    dropped = log.dropped_lines();
  }
  close(null_fd);
  state.SetItemsProcessed(state.iterations());
  state.counters["dropped_lines"] = static_cast<double>(dropped);
}

BENCHMARK_CAPTURE(BM_AnsweredRequest, counts_and_log_line, LogLevel::Info);
BENCHMARK_CAPTURE(BM_AnsweredRequest, counts_only, LogLevel::Warn);

}  // namespace

BENCHMARK_MAIN();
