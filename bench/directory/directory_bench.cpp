// Quick-match set-ups per second through the directory, the in-memory store and the Redis
// store side by side. Each shard is a thread with its own handle that plays phones asking for a
// quick match, one after another: it claims the oldest waiting room of any shard (a set-up:
// the pair is matched), or, when none waits, claims a name, offers the room and says the phone
// is in it, as a host shard does. Redis is a redis-server of the benchmark's own on a unix
// socket, unless --redis names one (whose keys under "duelrun-bench:" it then writes).
// Printed: set-ups and directory calls per second, and the p50 and p99 of a quick-match
// request (all its calls). Asserts nothing.
//
//   directory_bench [--redis URL] [SHARDS (4)] [SECONDS (3)]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "duelrun_version.h"
#include "protocol/client_version.h"
#include "protocol/clock.h"
#include "redis_server_process.h"
#include "server/directory/memory_directory.h"
#include "server/directory_redis/redis_directory.h"

namespace {

using namespace duelrun;
using namespace duelrun::directory;
using Clock = std::chrono::steady_clock;

struct ShardFigures {
  std::int64_t setups = 0;
  std::int64_t calls = 0;
  std::int64_t failures = 0;
  std::vector<std::int64_t> request_us;
};

std::string numbered(std::string_view prefix, std::int64_t n) {
  std::string out(prefix);
  out += std::to_string(n);
  return out;
}

ShardFigures play(ShardDirectory& shard, const std::atomic<bool>& stop) {
  ShardFigures figures;
  figures.request_us.reserve(1 << 20);
  const std::string version{kClientVersion};
  for (std::int64_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
    const std::string user = numbered(shard.shard().id + "-u", n);
    const auto start = Clock::now();
    const auto found = shard.claim_waiting_room(version);
    ++figures.calls;
    if (!found.reachable) {
      ++figures.failures;
    } else if (found.value) {
      ++figures.setups;
      shard.set_presence(user, found.value->name);
      ++figures.calls;
    } else {
      const std::string room = numbered(shard.shard().id + "-r", n);
      if (shard.claim_room_name(version, room) != NameClaim::Claimed) ++figures.failures;
      shard.offer_waiting_room(version, room, n);
      shard.set_presence(user, room);
      figures.calls += 3;
    }
    figures.request_us.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
    if (n % 64 == 0) shard.heartbeat(static_cast<std::uint32_t>(n % 4000));
  }
  return figures;
}

void run(const char* store, Directory& directory, int shards, int seconds) {
  std::vector<std::unique_ptr<ShardDirectory>> handles;
  for (int i = 0; i < shards; ++i)
    handles.push_back(directory.register_shard(ShardInfo{numbered("room-", i), Service::Room, "127.0.0.1:1", 0}));
  std::atomic<bool> stop{false};
  std::vector<ShardFigures> figures(static_cast<std::size_t>(shards));
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < shards; ++i)
    threads.emplace_back([&, i] { figures[static_cast<std::size_t>(i)] = play(*handles[static_cast<std::size_t>(i)], stop); });
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& thread : threads) thread.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  ShardFigures total;
  for (auto& f : figures) {
    total.setups += f.setups;
    total.calls += f.calls;
    total.failures += f.failures;
    total.request_us.insert(total.request_us.end(), f.request_us.begin(), f.request_us.end());
  }
  std::sort(total.request_us.begin(), total.request_us.end());
  const auto percentile = [&](double p) {
    if (total.request_us.empty()) return std::int64_t{0};
    return total.request_us[std::min(total.request_us.size() - 1, static_cast<std::size_t>(p * static_cast<double>(total.request_us.size())))];
  };
  std::printf("%-8s %6d %12.0f %12.0f %10lld %10lld %9lld\n", store, shards, static_cast<double>(total.setups) / elapsed,
              static_cast<double>(total.calls) / elapsed, static_cast<long long>(percentile(0.5)),
              static_cast<long long>(percentile(0.99)), static_cast<long long>(total.failures));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::printf(
        "directory_bench [--redis URL] [SHARDS (4)] [SECONDS (3)]\n"
        "Quick-match set-ups per second through the in-memory directory and the Redis directory,\n"
        "SHARDS threads each with its own shard handle. Without --redis it starts its own\n"
        "redis-server on a unix socket.\n");
    return 0;
  }
  if (!args.empty() && args[0] == "--version") {
    std::printf("directory_bench %s\n", DUELRUN_VERSION);
    return 0;
  }
  std::optional<redis::RedisAddress> address;
  std::string prefix = "duelrun-bench:";
  if (args.size() >= 2 && args[0] == "--redis") {
    const auto parsed = redis::parse_redis_url(args[1]);
    if (!parsed.address) {
      std::fprintf(stderr, "directory_bench: %s\n", parsed.error.c_str());
      return 2;
    }
    address = parsed.address;
    args.erase(args.begin(), args.begin() + 2);
  }
  const int shards = args.size() > 0 ? std::atoi(args[0].c_str()) : 4;
  const int seconds = args.size() > 1 ? std::atoi(args[1].c_str()) : 3;
  if (shards < 1 || seconds < 1) {
    std::fprintf(stderr, "directory_bench: SHARDS and SECONDS at least 1 (see --help)\n");
    return 2;
  }

  std::unique_ptr<redis::testing::RedisServerProcess> server;
  if (!address) {
    server = std::make_unique<redis::testing::RedisServerProcess>();
    if (server->pid() <= 0) {
      std::fprintf(stderr, "directory_bench: redis-server did not start\n%s", server->log().c_str());
      return 1;
    }
    address = redis::parse_redis_url(server->url()).address;
  }

  std::printf("%-8s %6s %12s %12s %10s %10s %9s\n", "store", "shards", "setups/s", "calls/s", "p50 us", "p99 us", "failures");
  {
    SystemClock clock;
    MemoryDirectory memory(clock, std::chrono::milliseconds(3000));
    run("memory", memory, shards, seconds);
  }
  {
    RedisDirectoryOptions options;
    options.address = *address;
    options.prefix = prefix;
    RedisDirectory redis(options);
    run("redis", redis, shards, seconds);
  }
  return 0;
}
