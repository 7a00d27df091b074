/*
 * Builds room shards in this process, each a room core behind its own ENet server and registered
 * in one shared Redis directory, then drives simulated players against them from the calling
 * thread. The players' sessions share one ENet host and advance only while a polling loop services
 * it; each session's listener latches flags which that loop tests. The run goes in stages:
 * connect, join the lobby, hosts search in vain, hosts create rooms, joiners search. The first
 * stage to fail writes the failure text, which makes the later stages skip while disconnecting and
 * teardown still run.
 */
#include "bench/room/quick_match_setups.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "bench/bench_machine.h"
#include "bench/room/shared_enet_host.h"
#include "platform/room/room_client_session.h"
#include "platform/room/room_protocol.h"
#include "protocol/backend/wire_format.h"
#include "protocol/client_version.h"
#include "protocol/clock.h"
#include "server/daemon/room_enet_server.h"
#include "server/directory_redis/redis_directory.h"
#include "server/redis/redis_address.h"
#include "server/room/room_core.h"
#include "server/tickets/session_tickets.h"

namespace duelrun::bench {

namespace {

using Clock = std::chrono::steady_clock;
using Host = SharedEnetHost<room::RoomProtocol>;

constexpr std::size_t kPeers = 4000;
constexpr int kSocketBufferBytes = 8 * 1024 * 1024;

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// The flags are set and never cleared, so a stage must test flags that no earlier stage has
// raised. A host still carries `random_failed` from its search while it creates its room, which is
// why that later wait looks at `joined` and `failed` alone.
struct Heard final : room::RoomListener {
  bool master = false, lobby = false, joined = false, random_failed = false, failed = false;
  std::int64_t joined_us = 0;
  void on_connected_to_master() override { master = true; }
  void on_joined_lobby() override { lobby = true; }
  void on_joined_room() override {
    joined = true;
    joined_us = now_us();
  }
  void on_join_random_failed(room::ErrorCode code, const std::string&) override {
    // Finding no match is the expected answer for a host's first search, so it is kept apart from
    // real errors.
    if (code == room::ErrorCode::NoRandomMatchFound) random_failed = true;
    else failed = true;
  }
  void on_create_room_failed(room::ErrorCode, const std::string&) override { failed = true; }
  void on_disconnected(room::DisconnectCause) override { failed = true; }
};

struct Player {
  std::unique_ptr<room::RoomClientSession> client;
  Heard heard;
  std::string shard_id;  // where it connects first
  // Stays 0 for hosts, whose requests are not timed.
  std::int64_t asked_us = 0;
};

// "host:port" into a link of the shared host; an unusable address gives a lost link.
std::unique_ptr<room::RoomLink> open_at(Host& host, const std::string& address, std::int32_t timeout_ms) {
  const auto where = backend::parse_host_port(address);
  return where ? host.open(where->host, where->port, timeout_ms) : host.open("", 0, timeout_ms);
}

// Pid 0 means the calling thread, not the whole process, both here and in `set_affinity`.
cpu_set_t affinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  return set;
}

void set_affinity(const cpu_set_t& set) { sched_setaffinity(0, sizeof set, &set); }

}  // namespace

QuickMatchFigures measure_quick_match(int pairs, int shards, int first_shard_cpu, const std::string& redis_url,
                                      const std::string& prefix) {
  QuickMatchFigures figures;
  figures.pairs = pairs;
  figures.shards = shards;
  const auto redis = redis::parse_redis_url(redis_url);
  if (!redis.address) {
    figures.failure = "bad Redis address: " + redis.error;
    return figures;
  }
  directory::RedisDirectoryOptions options;
  options.address = *redis.address;
  options.prefix = prefix;
  directory::RedisDirectory shared(options);

  SystemClock clock;
  backend::SessionTickets tickets(std::string(32, 'q'), std::chrono::hours(1));
  server::EnetHostOptions enet_options;
  enet_options.admission.max_unadmitted_per_address = enet_options.max_peers;  // every player is on 127.0.0.1
  std::vector<std::unique_ptr<room::RoomCore>> cores;
  std::vector<std::unique_ptr<server::RoomEnetServer>> servers;
  std::vector<std::unique_ptr<directory::ShardDirectory>> places;
  std::vector<std::string> addresses;
  for (int k = 0; k < shards; ++k) {
    cores.push_back(std::make_unique<room::RoomCore>(tickets, clock, room::RoomCoreSettings{}));
    servers.push_back(std::make_unique<server::RoomEnetServer>(*cores.back(), nullptr, enet_options));
    const std::string address = "127.0.0.1:" + std::to_string(servers.back()->bind("127.0.0.1", 0));
    addresses.push_back(address);
    places.push_back(shared.register_shard(
        directory::ShardInfo{"room/" + std::to_string(k) + "/" + address, directory::Service::Room, address, 0}));
    cores.back()->attach_directory(places.back().get());
  }
  // The shard threads inherit the shards' cores; the players run on the cores below them. Cores
  // count within the CPUs the process was allowed at start.
  const cpu_set_t callers = affinity();
  cpu_set_t shard_cpus, player_cpus;
  CPU_ZERO(&shard_cpus);
  CPU_ZERO(&player_cpus);
  // With `first_shard_cpu` 2 and two shards, the shards get the allowed CPUs at index 2 and 3 and
  // the players those at 0 and 1; under `taskset -c 8-11` that is 10-11 and 8-9. The index wraps,
  // so with fewer CPUs than that the two sets overlap.
  for (int c = first_shard_cpu; c < first_shard_cpu + shards; ++c) {
    CPU_SET(allowed_cpu(static_cast<std::size_t>(c)), &shard_cpus);
  }
  for (int c = 0; c < first_shard_cpu; ++c) CPU_SET(allowed_cpu(static_cast<std::size_t>(c)), &player_cpus);
  // A new thread takes the mask of the thread that creates it, so the caller wears the shards'
  // mask just while `start()` runs.
  set_affinity(shard_cpus);
  for (auto& s : servers) s->start();
  // With `first_shard_cpu` 0 the players' set is empty, and Linux rejects an empty mask, so the
  // caller's first mask is put back instead.
  set_affinity(first_shard_cpu > 0 ? player_cpus : callers);

  {
    Host host(kPeers, kSocketBufferBytes);
    std::vector<std::unique_ptr<Player>> players;
    const room::AppSettings app{"duelrun", std::string(kClientVersion), "bench"};
    for (int i = 0; i < 2 * pairs; ++i) {
      // Hosts (even) on shard i/2, joiners (odd) on the next one.
      const auto shard = static_cast<std::size_t>((i / 2 + i % 2) % shards);
      // Held by pointer because the session keeps the address of `heard`, which must not move when
      // the vector grows.
      auto p = std::make_unique<Player>();
      const std::string own = addresses[shard];
      p->shard_id = places[shard]->shard().id;
      // An empty address stands for the player's first shard; any other is where a redirect sends
      // it. `own` is copied since it ends with this loop pass, while `host` outlives the players.
      p->client = std::make_unique<room::RoomClientSession>(
          clock, [&host, own](std::int32_t timeout_ms, const std::string& address) {
            return open_at(host, address.empty() ? own : address, timeout_ms);
          });
      p->client->add_listener(&p->heard);
      char user[17];
      // Sixteen hex digits and the terminating zero fill the 17 bytes exactly; player 0 becomes
      // "0000000000000001".
      std::snprintf(user, sizeof user, "%016x", i + 1);
      p->client->connect(app, tickets.issue(user, clock.now_ms()));
      players.push_back(std::move(p));
    }
    // Drives every session until `done` holds or the limit passes. `done` is tested before the
    // clock, so a condition met in the last pass still counts. A reply arriving during the 200 us
    // sleep waits for the next pass, and that wait is part of the measured set-up times.
    const auto pump_until = [&](auto done, std::chrono::seconds limit) {
      const auto give_up = Clock::now() + limit;
      for (;;) {
        host.service();
        for (auto& p : players) p->client->pump();
        host.flush();
        if (done()) return true;
        if (Clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    };
    // Parity 0 selects the hosts and 1 the joiners. The returned test copies `parity` and `test`,
    // so it can be used after this call has ended.
    const auto every = [&](int parity, auto test) {
      return [&players, parity, test] {
        for (std::size_t i = static_cast<std::size_t>(parity); i < players.size(); i += 2)
          if (!test(*players[i])) return false;
        return true;
      };
    };
    const auto both = [&](auto test) { return [every, test] { return every(0, test)() && every(1, test)(); }; };

    room::RoomOptions race;
    race.max_players = 2;
    race.publish_user_ids = true;
    if (!pump_until(both([](Player& p) { return p.heard.master; }), std::chrono::seconds(60))) {
      figures.failure = "not every player connected";
    } else {
      for (auto& p : players) p->client->join_lobby();
      if (!pump_until(both([](Player& p) { return p.heard.lobby; }), std::chrono::seconds(30))) {
        figures.failure = "not every player reached the lobby";
      }
    }
    // The hosts find nothing and wait in rooms of their own, which their shards offer in Redis.
    if (figures.failure.empty()) {
      // All hosts must search before any of them creates a room, or one could match another's. A
      // host that does join a room here raises neither flag, so the wait runs its full 30 s and
      // the run fails.
      for (std::size_t i = 0; i < players.size(); i += 2) players[i]->client->join_random_room();
      if (!pump_until(every(0, [](Player& p) { return p.heard.random_failed || p.heard.failed; }), std::chrono::seconds(30)) ||
          !every(0, [](Player& p) { return p.heard.random_failed; })()) {
        figures.failure = "a host's first quick match did not come back empty";
      }
    }
    if (figures.failure.empty()) {
      // The wait also ends on `failed`, so an error is reported without sitting out the limit; the
      // second test then demands that each host really joined.
      for (std::size_t i = 0; i < players.size(); i += 2) players[i]->client->create_room("", race);
      if (!pump_until(every(0, [](Player& p) { return p.heard.joined || p.heard.failed; }), std::chrono::seconds(30)) ||
          !every(0, [](Player& p) { return p.heard.joined; })()) {
        figures.failure = "not every host made its room";
      }
      // A pause of half a second that keeps servicing the links, which a plain sleep would not do.
      const auto settled = Clock::now() + std::chrono::milliseconds(500);
      pump_until([&] { return Clock::now() > settled; }, std::chrono::seconds(5));
    }
    // The joiners ask at once.
    if (figures.failure.empty()) {
      const std::int64_t start = now_us();
      for (std::size_t i = 1; i < players.size(); i += 2) {
        players[i]->asked_us = now_us();
        players[i]->client->join_random_room();
      }
      // The result is ignored: joiners still without a room at the limit are counted as unmatched
      // below.
      pump_until(every(1, [](Player& p) { return p.heard.joined || p.heard.failed || p.heard.random_failed; }),
                 std::chrono::seconds(60));
      std::int64_t last = start;
      for (std::size_t i = 1; i < players.size(); i += 2) {
        const Player& p = *players[i];
        const auto* joined = p.client->room();
        if (!p.heard.joined || joined == nullptr || joined->players.size() != 2) continue;
        ++figures.matched;
        const std::string& name = joined->name;
        // A joiner counts as redirected when its room's name does not end in the id of the shard
        // it first connected to. The length test comes first because the unsigned subtraction
        // would wrap for a shorter name.
        if (name.size() < p.shard_id.size() || name.compare(name.size() - p.shard_id.size(), p.shard_id.size(), p.shard_id) != 0)
          ++figures.redirected;
        figures.setup_us.push_back(p.heard.joined_us - p.asked_us);
        last = std::max(last, p.heard.joined_us);
      }
      // Spans the first request to the latest join, e.g. 1,000,000 to 1,250,000 us gives 0.25;
      // with no match `last` equals `start` and this is 0.
      figures.seconds = static_cast<double>(last - start) / 1e6;
      // The figures of the matched joiners stay filled in beside the failure text.
      if (figures.matched < pairs)
        figures.failure = std::to_string(pairs - figures.matched) + " of " + std::to_string(pairs) + " joiners found no room";
    }
    // Runs after failed stages too. The 300 ms of pumping gives the disconnects time to go out
    // before the sessions are destroyed.
    for (auto& p : players) p->client->disconnect();
    const auto gone = Clock::now() + std::chrono::milliseconds(300);
    pump_until([&] { return Clock::now() > gone; }, std::chrono::seconds(2));
    players.clear();
  }
  // Servers hold references to the cores, and the cores hold raw pointers to the directory
  // handles, so they are destroyed in that order.
  for (auto& s : servers) s->stop();
  servers.clear();
  cores.clear();
  places.clear();
  set_affinity(callers);
  return figures;
}

}  // namespace duelrun::bench
