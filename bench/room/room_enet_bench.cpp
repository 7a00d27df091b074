// Load figure of the room service through ENet on loopback: rooms set up per second, then relayed
// messages per second with every pair sending what a race sends (20 stream records, 4 keep-alive
// calls and 3 property writes a second each), the relay latency of the keep-alive calls (p50,
// p99), the service's CPU per room (process CPU less the clients' thread) and the memory per room
// (server and both clients). Prints the figures; asserts nothing.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/room/enet_room_client.h"
#include "server/backend/clock.h"
#include "server/backend/session_tickets.h"
#include "server/daemon/room_enet_server.h"
#include "server/room/room_core.h"

namespace {

using namespace duelrun;
using Clock = std::chrono::steady_clock;

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

struct Counter final : room::RoomListener {
  std::size_t calls = 0, streams = 0, properties = 0;
  bool joined = false, other_arrived = false;
  std::vector<std::int64_t>* latencies = nullptr;
  std::vector<std::int64_t>* fromServer = nullptr;
  const backend::Clock* serverClock = nullptr;
  void on_joined_room() override { joined = true; }
  void on_player_entered(const room::Player&) override { other_arrived = true; }
  void on_remote_call(const room::RemoteCall& call) override {
    ++calls;
    if (latencies && !call.args.empty())
      if (const auto* sent = call.args[0].get_if<std::int64_t>()) latencies->push_back(now_us() - *sent);
    if (fromServer && serverClock) fromServer->push_back((serverClock->now_ms() - call.server_time_ms) * 1000);
  }
  void on_stream(const room::StreamRecord&) override { ++streams; }
  void on_room_properties_changed(const room::Map&) override { ++properties; }
};

struct Player {
  std::unique_ptr<room::EnetRoomClient> client;
  Counter heard;
};

std::string user(int n) {
  char text[17];
  std::snprintf(text, sizeof text, "%016x", n);
  return text;
}

double process_cpu_s() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double this_thread_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long resident_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

double percentile(std::vector<std::int64_t>& samples, double p) {
  if (samples.empty()) return 0;
  const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
  std::nth_element(samples.begin(), samples.begin() + static_cast<long>(at), samples.end());
  return static_cast<double>(samples[at]) / 1000.0;
}

template <class Pred>
bool pump_until(std::vector<Player>& players, Pred done, std::chrono::seconds limit) {
  const auto give_up = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > give_up) return false;
    for (auto& p : players) p.client->pump();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rooms = argc > 1 ? std::atoi(argv[1]) : 100;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
  backend::SystemClock clock;
  backend::SessionTickets tickets(std::string(32, 'b'), std::chrono::hours(1));
  room::RoomCore core(tickets, clock, room::RoomCoreSettings{});
  server::RoomEnetServer server(core, nullptr);
  const int port = server.bind("127.0.0.1", 0);
  server.start();

  const long rss_before = resident_kb();
  std::vector<std::int64_t> latencies, fromServer;
  std::vector<Player> players(static_cast<std::size_t>(rooms) * 2);
  room::AppSettings app{"duelrun", "1.05", "bench"};
  for (std::size_t i = 0; i < players.size(); ++i) {
    players[i].client = std::make_unique<room::EnetRoomClient>("127.0.0.1", port);
    players[i].client->add_listener(&players[i].heard);
    players[i].heard.latencies = &latencies;
    players[i].heard.fromServer = &fromServer;
    players[i].heard.serverClock = &clock;
    players[i].client->set_send_rate(25);
    players[i].client->set_serialization_rate(20);
    players[i].client->connect(app, tickets.issue(user(static_cast<int>(i) + 1), clock.now_ms()));
  }
  if (!pump_until(players, [&] {
        for (auto& p : players) if (!p.client->is_connected_and_ready()) return false;
        return true;
      }, std::chrono::seconds(60))) {
    std::printf("room bench: not every client connected\n");
    return 1;
  }

  const auto setup_start = Clock::now();
  room::RoomOptions options;
  options.max_players = 2;
  options.publish_user_ids = true;
  options.player_ttl_ms = 1000;
  for (int r = 0; r < rooms; ++r) players[2 * r].client->create_room("bench" + std::to_string(r), options);
  pump_until(players, [&] {
    for (int r = 0; r < rooms; ++r) if (!players[2 * r].heard.joined) return false;
    return true;
  }, std::chrono::seconds(60));
  for (int r = 0; r < rooms; ++r) players[2 * r + 1].client->join_room("bench" + std::to_string(r));
  const bool ready = pump_until(players, [&] {
    for (int r = 0; r < rooms; ++r) if (!players[2 * r].heard.other_arrived) return false;
    return true;
  }, std::chrono::seconds(60));
  const double setup_s = std::chrono::duration<double>(Clock::now() - setup_start).count();
  if (!ready) {
    std::printf("room bench: not every room filled\n");
    return 1;
  }

  for (std::size_t i = 0; i < players.size(); ++i) {
    room::RoomClient& c = *players[i].client;  // the game's view, with its default arguments
    const auto view = c.instantiate("Players/P1", {0, 0, 0}, {0, 0, 0, 1});
    c.observe(view, [] { return room::Array{room::Value(1.0f), room::Value(2.0f), room::Value(3.0f), room::Value(true)}; });
  }
  const long rss_rooms = resident_kb();
  const double cpu_start = process_cpu_s(), clients_cpu_start = this_thread_cpu_s();
  const auto run_start = Clock::now();
  auto next_call = run_start;
  auto next_property = run_start;
  while (Clock::now() - run_start < std::chrono::seconds(seconds)) {
    const auto now = Clock::now();
    if (now >= next_call) {
      for (auto& p : players) p.client->rpc(1, "Reciver", {room::Value(now_us())}, room::RpcTarget::Others);
      next_call += std::chrono::milliseconds(250);
    }
    if (now >= next_property) {
      for (std::size_t i = 0; i < players.size(); ++i) {
        players[i].client->set_room_properties({{user(static_cast<int>(i)), room::Value(static_cast<int>(i))}});
      }
      next_property += std::chrono::milliseconds(333);
    }
    for (auto& p : players) p.client->pump();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const double run_s = std::chrono::duration<double>(Clock::now() - run_start).count();
  const double service_cpu_s = (process_cpu_s() - cpu_start) - (this_thread_cpu_s() - clients_cpu_start);
  std::size_t calls = 0, streams = 0, properties = 0;
  for (auto& p : players) {
    calls += p.heard.calls;
    streams += p.heard.streams;
    properties += p.heard.properties;
  }
  std::printf("room bench over ENet loopback: %d rooms of 2\n", rooms);
  std::printf("  room set-up: %.0f rooms/s (%.2f s for all)\n", rooms / setup_s, setup_s);
  std::printf("  relayed: %.0f messages/s (calls %.0f/s, stream records %.0f/s, property changes %.0f/s)\n",
              (calls + streams + properties) / run_s, calls / run_s, streams / run_s, properties / run_s);
  std::printf("  stream records received per player per second: %.1f of 20 sent\n",
              streams / run_s / static_cast<double>(players.size()));
  const double p50 = percentile(latencies, 0.5), p99 = percentile(latencies, 0.99);
  std::printf("  keep-alive relay latency: p50 %.2f ms, p99 %.2f ms (%zu samples; includes the clients' send pacing)\n",
              p50, p99, latencies.size());
  std::printf("  from the server's relay to the receiver: p50 %.0f ms, p99 %.0f ms (whole milliseconds)\n",
              percentile(fromServer, 0.5), percentile(fromServer, 0.99));
  std::printf("  service CPU: %.1f %% of a core, %.3f %% per room\n", 100 * service_cpu_s / run_s,
              100 * service_cpu_s / run_s / rooms);
  std::printf("  memory: %.1f kB per room (server and both clients)\n",
              static_cast<double>(rss_rooms - rss_before) / rooms);
  for (auto& p : players) p.client->disconnect();
  for (int i = 0; i < 20; ++i) {
    for (auto& p : players) p.client->pump();
  }
  server.stop();
  return 0;
}
