// The cluster of the cluster tests (redis-server on a unix socket, one back-end, three room
// daemons of two shards each, two chat daemons) raced by PAIRS pairs of simulated phones that
// quick-match through Redis and race to the finish. Printed: how many pairs finished and how
// long the run took, the most rooms each room daemon held at once, Redis's commands per second
// and memory, and each daemon's CPU time and peak memory. Asserts nothing.
//
//   cluster_race_bench [PAIRS (50)] [SECONDS (8 per pair): when the bots stop dodging]
// The harness meets its pairs one after the other, each through its pre-game, so SECONDS must
// leave the last pair time to meet.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "cluster.h"
#include "duelrun_version.h"

namespace {

using namespace duelrun::cluster;
using Clock = std::chrono::steady_clock;

struct Usage {
  double cpu_seconds = 0;
  long peak_kib = 0;
};

// CPU time and peak resident memory of a live process.
Usage usage_of(pid_t pid) {
  Usage usage;
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; fields >> field; ++i)
      if (i == 14 || i == 15) ticks += std::atol(field.c_str());
    usage.cpu_seconds = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) usage.peak_kib = std::atol(line.c_str() + 6);
  return usage;
}

long long redis_info(duelrun::redis::RedisConnection& redis, const std::string& field) {
  const auto info = redis.command({"INFO"});
  if (!info) return -1;
  const auto at = info->text.find(field + ":");
  return at == std::string::npos ? -1 : std::atoll(info->text.c_str() + at + field.size() + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "cluster_race_bench [PAIRS (50)] [SECONDS (8 per pair)]\n"
        "Starts redis-server, one back-end, three room daemons of two shards and two chat daemons,\n"
        "races PAIRS pairs of duelrun-sim phones through them (the bots stop dodging at SECONDS)\n"
        "and prints the figures of the run.\n");
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("cluster_race_bench %s\n", DUELRUN_VERSION);
    return 0;
  }
  const int pairs = argc > 1 ? std::atoi(argv[1]) : 50;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 8 * pairs;
  if (pairs < 1 || seconds < 1) {
    std::fprintf(stderr, "cluster_race_bench: PAIRS and SECONDS at least 1 (see --help)\n");
    return 2;
  }

  Cluster cluster;
  if (!cluster.failure().empty()) {
    std::fprintf(stderr, "cluster_race_bench: %s\n", cluster.failure().c_str());
    return 1;
  }
  std::fprintf(stderr, "cluster_race_bench: cluster up in %s, racing %d pairs\n", cluster.dir().c_str(), pairs);
  const long long commands_before = redis_info(cluster.directory(), "total_commands_processed");
  const auto start = Clock::now();
  auto run = cluster.sim("race", "race", {"--pairs", std::to_string(pairs), "--seconds", std::to_string(seconds)});
  std::vector<int> peak_rooms(static_cast<std::size_t>(cluster.room_daemons()), 0);
  std::map<std::string, Usage> usage;
  long long redis_peak_memory = 0;
  while (!run->exited()) {
    const auto rooms = cluster.rooms_per_daemon();
    for (std::size_t d = 0; d < rooms.size(); ++d) peak_rooms[d] = std::max(peak_rooms[d], rooms[d]);
    redis_peak_memory = std::max(redis_peak_memory, redis_info(cluster.directory(), "used_memory"));
    usage["back-end"] = usage_of(cluster.backend().pid());
    for (int d = 0; d < cluster.room_daemons(); ++d) usage["room daemon " + std::to_string(d)] = usage_of(cluster.room_daemon(d).pid());
    for (int d = 0; d < cluster.chat_daemons(); ++d) usage["chat daemon " + std::to_string(d)] = usage_of(cluster.chat_daemon(d).pid());
    usage["redis-server"] = usage_of(cluster.redis().pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (Clock::now() - start > std::chrono::seconds(seconds + 600)) break;
  }
  const auto status = run->wait(std::chrono::seconds(5));
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const long long commands = redis_info(cluster.directory(), "total_commands_processed") - commands_before;

  std::map<int, std::vector<std::string>> results;
  for (const auto& phone : run->summaries())
    results[phone.value("pair", -1)].push_back(phone.value("result", nlohmann::json()).is_string() ? phone["result"].get<std::string>() : "none");
  int finished = 0;
  for (auto& [pair, outcome] : results) {
    std::sort(outcome.begin(), outcome.end());
    finished += outcome == std::vector<std::string>{"lose", "win"};
  }

  std::printf("pairs %d, raced to the finish %d, exit status %d, %.1f s\n", pairs, finished, status.value_or(-1), elapsed);
  std::printf("peak rooms per room daemon:");
  for (int rooms : peak_rooms) std::printf(" %d", rooms);
  std::printf("\nredis: %.0f commands/s over the run, peak memory %.1f MiB\n", static_cast<double>(commands) / elapsed,
              static_cast<double>(redis_peak_memory) / (1024.0 * 1024.0));
  std::printf("%-16s %10s %10s\n", "process", "cpu s", "peak MiB");
  for (const auto& [name, u] : usage)
    std::printf("%-16s %10.2f %10.1f\n", name.c_str(), u.cpu_seconds, static_cast<double>(u.peak_kib) / 1024.0);
  if (finished != pairs) std::fprintf(stderr, "cluster_race_bench: the phones' log follows\n%s", run->log().c_str());
  return finished == pairs ? 0 : 1;
}
