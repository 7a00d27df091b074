// Load figure of the room service through ENet on loopback. The service runs in this process,
// held to one core per shard; the synthetic players are spread over child processes on the other
// cores, so that the load generator never becomes the bottleneck. Every pair sends what a race sends
// (20 stream records, 4 keep-alive calls and 3 property writes a second each). Printed: rooms set
// up per second, relayed messages per second, the relay latency of the keep-alive calls (p50,
// p99; from the service's relay to the receiver, and from the sender's call, which includes the
// client's 25-a-second send pacing), the service's CPU per room and its memory per room.
// With --shards N the rooms are spread over N shards (each its own ENet host and thread, held to
// as many cores as there are shards, at most 2,000 rooms each), and the same run first measures
// one shard alone with as many rooms as each of the N holds: the columns compare a shard's cost
// per room. Asserts nothing.
//
//   room_enet_bench [ROOMS (100)] [SECONDS (5)] [PROCESSES (one per 200 rooms, at most one per
//                   core the shards leave)] [--shards N (1)] [--player-fps F (60)]
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/room/enet_room_client.h"
#include "protocol/clock.h"
#include "server/backend/session_tickets.h"
#include "server/daemon/room_enet_server.h"
#include "server/room/room_core.h"

namespace {

using namespace duelrun;
using Clock = std::chrono::steady_clock;

constexpr int kRoomsPerProcess = 200;
// Players pump their client once a frame, as phones do; one room in kProbeEvery pumps as often
// as it can, so that its players see each message as it arrives and time the service alone.
// (--player-fps F sets another frame rate: a lower one lets fewer cores drive more players, while
// each still sends at its 25-a-second send rate and 20 stream records a second.)
constexpr int kPhoneFps = 60;
constexpr int kProbeEvery = 20;

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

struct Counter final : room::RoomListener {
  std::int64_t calls = 0, streams = 0, properties = 0;
  bool joined = false, other_arrived = false;
  bool measuring = false;
  bool probe = false;  // pumped at once, not once a frame: its samples time the service
  std::vector<std::int64_t>* endToEnd = nullptr;
  std::vector<std::int64_t>* fromServer = nullptr;
  const backend::Clock* clock = nullptr;
  void on_joined_room() override { joined = true; }
  void on_player_entered(const room::Player&) override { other_arrived = true; }
  void on_remote_call(const room::RemoteCall& call) override {
    if (!measuring) return;
    ++calls;
    if (!probe) return;
    if (!call.args.empty())
      if (const auto* sent = call.args[0].get_if<std::int64_t>()) endToEnd->push_back(now_us() - *sent);
    fromServer->push_back((clock->now_ms() - call.server_time_ms) * 1000);
  }
  void on_stream(const room::StreamRecord&) override { streams += measuring; }
  void on_room_properties_changed(const room::Map&) override { properties += measuring; }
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

long resident_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// UDP datagrams sent on this machine so far (every process; loopback counts each once).
std::int64_t udp_datagrams_sent() {
  std::ifstream snmp("/proc/net/snmp");
  std::string header, values;
  while (std::getline(snmp, header) && std::getline(snmp, values))
    if (header.rfind("Udp:", 0) == 0) {
      std::istringstream names(header), numbers(values);
      std::string name, number;
      while (names >> name && numbers >> number)
        if (name == "OutDatagrams") return std::stoll(number);
    }
  return 0;
}

double percentile(std::vector<std::int64_t>& samples, double p) {
  if (samples.empty()) return 0;
  const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
  std::nth_element(samples.begin(), samples.begin() + static_cast<long>(at), samples.end());
  return static_cast<double>(samples[at]) / 1000.0;
}

void pin_to(int first_cpu, int last_cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c = first_cpu; c <= last_cpu; ++c) CPU_SET(c, &set);
  sched_setaffinity(0, sizeof set, &set);
}

bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// What one load process reports: its set-up time, then the counts and samples of the run.
struct Share {
  double setup_s = 0;
  long clients_kb = 0;
  std::int64_t calls = 0, streams = 0, properties = 0;
  std::vector<std::int64_t> endToEnd, fromServer;
};

bool send_samples(int fd, const std::vector<std::int64_t>& v) {
  const std::uint64_t n = v.size();
  return write_all(fd, &n, sizeof n) && write_all(fd, v.data(), n * sizeof(std::int64_t));
}

bool receive_samples(int fd, std::vector<std::int64_t>& v) {
  std::uint64_t n = 0;
  if (!read_all(fd, &n, sizeof n) || n > (1u << 28)) return false;
  v.resize(n);
  return read_all(fd, v.data(), n * sizeof(std::int64_t));
}

// Pumps every player until `done` (true) or the limit passes (false).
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

// One load process: rooms [first, last) with both of their players. Reports "set up" on `out`,
// waits (pumping) for the go byte on `in`, runs the race workload, then reports its share.
// Room r is on shard r % ports.size().
int run_share(const std::vector<int>& ports, int first, int last, int seconds, int fps,
              const std::vector<std::string>& tickets, int in, int out) {
  const auto frame_length = std::chrono::microseconds(1'000'000 / fps);
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  backend::SystemClock clock;
  Share share;
  const long rss_before = resident_kb();
  const int rooms = last - first;
  std::vector<Player> players(static_cast<std::size_t>(rooms) * 2);
  const room::AppSettings app{"duelrun", "1.05", "bench"};
  for (std::size_t i = 0; i < players.size(); ++i) {
    const auto room_number = static_cast<std::size_t>(first) + i / 2;
    players[i].client = std::make_unique<room::EnetRoomClient>("127.0.0.1", ports[room_number % ports.size()]);
    players[i].client->add_listener(&players[i].heard);
    players[i].heard.endToEnd = &share.endToEnd;
    players[i].heard.fromServer = &share.fromServer;
    players[i].heard.clock = &clock;
    players[i].heard.probe = (first + static_cast<int>(i / 2)) % kProbeEvery == 0;
    players[i].client->set_send_rate(25);
    players[i].client->set_serialization_rate(20);
    players[i].client->connect(app, tickets[static_cast<std::size_t>(2 * first) + i]);
  }
  const auto setup_start = Clock::now();
  bool ready = pump_until(players, [&] {
    for (auto& p : players) if (!p.client->is_connected_and_ready()) return false;
    return true;
  }, std::chrono::seconds(60));
  room::RoomOptions options;
  options.max_players = 2;
  options.publish_user_ids = true;
  options.player_ttl_ms = 1000;
  for (int r = 0; ready && r < rooms; ++r) players[2 * r].client->create_room("bench" + std::to_string(first + r), options);
  ready = ready && pump_until(players, [&] {
    for (int r = 0; r < rooms; ++r) if (!players[2 * r].heard.joined) return false;
    return true;
  }, std::chrono::seconds(60));
  for (int r = 0; ready && r < rooms; ++r) players[2 * r + 1].client->join_room("bench" + std::to_string(first + r));
  ready = ready && pump_until(players, [&] {
    for (int r = 0; r < rooms; ++r) if (!players[2 * r].heard.other_arrived) return false;
    return true;
  }, std::chrono::seconds(60));
  share.setup_s = std::chrono::duration<double>(Clock::now() - setup_start).count();
  for (auto& p : players) {
    room::RoomClient& c = *p.client;  // the game's view, with its default arguments
    const auto view = c.instantiate("Players/P1", {0, 0, 0}, {0, 0, 0, 1});
    c.observe(view, [] { return room::Array{room::Value(1.0f), room::Value(2.0f), room::Value(3.0f), room::Value(true)}; });
  }
  share.clients_kb = resident_kb() - rss_before;
  const char status = ready ? 'R' : 'F';
  if (!write_all(out, &status, 1) || !write_all(out, &share.setup_s, sizeof share.setup_s) ||
      !write_all(out, &share.clients_kb, sizeof share.clients_kb) || !ready)
    return 1;

  char go = 0;
  pump_until(players, [&] {
    pollfd p{in, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }, std::chrono::seconds(120));
  if (!read_all(in, &go, 1)) return 1;
  for (auto& p : players) p.heard.measuring = true;
  const auto run_start = Clock::now();
  auto next_call = run_start;
  auto next_property = run_start;
  auto next_frame = run_start;
  while (Clock::now() - run_start < std::chrono::seconds(seconds)) {
    const auto now = Clock::now();
    const bool frame = now >= next_frame;
    if (frame) next_frame += frame_length;
    if (now >= next_call) {
      for (auto& p : players) p.client->rpc(1, "Reciver", {room::Value(now_us())}, room::RpcTarget::Others);
      next_call += std::chrono::milliseconds(250);
    }
    if (now >= next_property) {
      for (std::size_t i = 0; i < players.size(); ++i)
        players[i].client->set_room_properties({{user(static_cast<int>(i)), room::Value(static_cast<int>(i))}});
      next_property += std::chrono::milliseconds(333);
    }
    for (auto& p : players)
      if (frame || p.heard.probe) p.client->pump();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  for (auto& p : players) {
    p.heard.measuring = false;
    share.calls += p.heard.calls;
    share.streams += p.heard.streams;
    share.properties += p.heard.properties;
  }
  const bool sent = write_all(out, &share.calls, sizeof share.calls) && write_all(out, &share.streams, sizeof share.streams) &&
                    write_all(out, &share.properties, sizeof share.properties) && send_samples(out, share.endToEnd) &&
                    send_samples(out, share.fromServer);
  for (auto& p : players) p.client->disconnect();
  for (int i = 0; i < 20; ++i)
    for (auto& p : players) p.client->pump();
  return sent ? 0 : 1;
}

struct Child {
  pid_t pid = -1;
  int to = -1, from = -1;
};

// CPU seconds of each thread of this process so far, by thread id.
std::vector<std::pair<int, double>> thread_cpu_s() {
  std::vector<std::pair<int, double>> out;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');  // the name may hold spaces; the fields follow it
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
      if (i == 14) utime = std::stod(field);
      if (i == 15) {
        stime = std::stod(field);
        break;
      }
    }
    out.emplace_back(std::stoi(entry.path().filename().string()), (utime + stime) / tick);
  }
  return out;
}

struct Figures {
  int rooms = 0, shards = 0, processes = 0, fps = 0;
  double setup_s = 0, run_s = 0;
  Share total;
  std::int64_t datagrams = 0;
  double service_cpu_s = 0;
  double busiest_shard_cpu_s = 0;  // the busiest shard thread's
  long service_kb = 0, clients_kb = 0;
};

// One measured run: `rooms` rooms over `shards` shards on the last `shards` cores, their players in
// `processes` children on the others. False when a load process failed.
bool run_phase(int rooms, int shards, int seconds, int processes, int fps, Figures& figures) {
  const int cores = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  figures.rooms = rooms;
  figures.shards = shards;
  figures.processes = processes;
  figures.fps = fps;
  backend::SystemClock clock;
  backend::SessionTickets tickets(std::string(32, 'b'), std::chrono::hours(1));
  std::vector<std::string> issued;
  for (int i = 0; i < 2 * rooms; ++i) issued.push_back(tickets.issue(user(i + 1), clock.now_ms()));
  const long rss_before = resident_kb();
  std::vector<std::unique_ptr<room::RoomCore>> shard_cores;
  std::vector<std::unique_ptr<server::RoomEnetServer>> servers;
  std::vector<int> ports;
  // Every player connects from 127.0.0.1, all at once.
  server::EnetHostOptions enet_options;
  enet_options.max_unadmitted_per_address = enet_options.max_peers;
  for (int k = 0; k < shards; ++k) {
    shard_cores.push_back(std::make_unique<room::RoomCore>(tickets, clock, room::RoomCoreSettings{}));
    servers.push_back(std::make_unique<server::RoomEnetServer>(*shard_cores.back(), nullptr, enet_options));
    ports.push_back(servers.back()->bind("127.0.0.1", 0));
  }

  std::vector<Child> children;
  for (int k = 0; k < processes; ++k) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return false;
    const int first = rooms * k / processes, last = rooms * (k + 1) / processes;
    const pid_t pid = fork();
    if (pid == 0) {
      close(down[1]);
      close(up[0]);
      pin_to(0, std::max(0, cores - shards - 1));
      _exit(run_share(ports, first, last, seconds, fps, issued, down[0], up[1]));
    }
    close(down[0]);
    close(up[1]);
    children.push_back({pid, down[1], up[0]});
  }
  // The shard threads inherit this: as many cores as shards, those the players leave.
  pin_to(std::max(1, cores - shards), cores - 1);
  for (auto& s : servers) s->start();

  bool ready = true;
  for (auto& c : children) {
    char status = 0;
    double s = 0;
    long kb = 0;
    ready = ready && read_all(c.from, &status, 1) && status == 'R' && read_all(c.from, &s, sizeof s) &&
            read_all(c.from, &kb, sizeof kb);
    figures.setup_s = std::max(figures.setup_s, s);
    figures.clients_kb += kb;
  }
  figures.service_kb = resident_kb() - rss_before;
  if (ready) {
    const double cpu_start = process_cpu_s();
    const auto threads_start = thread_cpu_s();
    const std::int64_t datagrams_start = udp_datagrams_sent();
    const auto run_start = Clock::now();
    for (auto& c : children) write_all(c.to, "g", 1);
    for (auto& c : children) {
      Share s;
      ready = ready && read_all(c.from, &s.calls, sizeof s.calls) && read_all(c.from, &s.streams, sizeof s.streams) &&
              read_all(c.from, &s.properties, sizeof s.properties) && receive_samples(c.from, s.endToEnd) &&
              receive_samples(c.from, s.fromServer);
      if (c.pid == children.front().pid) {
        figures.run_s = std::chrono::duration<double>(Clock::now() - run_start).count();
        figures.service_cpu_s = process_cpu_s() - cpu_start;
        figures.datagrams = udp_datagrams_sent() - datagrams_start;
        for (const auto& [tid, cpu] : thread_cpu_s()) {
          double before = 0;
          for (const auto& [t0, c0] : threads_start)
            if (t0 == tid) before = c0;
          figures.busiest_shard_cpu_s = std::max(figures.busiest_shard_cpu_s, cpu - before);
        }
      }
      figures.total.calls += s.calls;
      figures.total.streams += s.streams;
      figures.total.properties += s.properties;
      figures.total.endToEnd.insert(figures.total.endToEnd.end(), s.endToEnd.begin(), s.endToEnd.end());
      figures.total.fromServer.insert(figures.total.fromServer.end(), s.fromServer.begin(), s.fromServer.end());
    }
  }
  for (auto& c : children) {
    close(c.to);
    close(c.from);
    int status = 0;
    waitpid(c.pid, &status, 0);
    ready = ready && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  for (auto& s : servers) s->stop();
  figures.run_s = std::max(figures.run_s, 1e-9);
  return ready;
}

std::string fixed(double v, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

int most_per_shard(const Figures& f) { return (f.rooms + f.shards - 1) / f.shards; }

void print(std::vector<Figures>& runs) {
  const auto row = [&](const char* name, const std::function<std::string(Figures&)>& cell) {
    std::printf("  %-50s", name);
    for (auto& f : runs) std::printf(" %14s", cell(f).c_str());
    std::printf("\n");
  };
  std::printf("room bench over ENet loopback: rooms of 2, each shard on a core of its own, players in child processes\n");
  row("rooms", [](Figures& f) { return std::to_string(f.rooms); });
  row("shards", [](Figures& f) { return std::to_string(f.shards); });
  row("most rooms on one shard", [](Figures& f) { return std::to_string(most_per_shard(f)); });
  row("player processes", [](Figures& f) { return std::to_string(f.processes); });
  row("player frames per second", [](Figures& f) { return std::to_string(f.fps); });
  row("room set-up (rooms/s)", [](Figures& f) { return fixed(f.rooms / f.setup_s, 0); });
  row("relayed (messages/s)", [](Figures& f) {
    return fixed(static_cast<double>(f.total.calls + f.total.streams + f.total.properties) / f.run_s, 0);
  });
  row("UDP datagrams per player per second", [](Figures& f) {
    return fixed(static_cast<double>(f.datagrams) / f.run_s / (2.0 * f.rooms), 1);
  });
  row("stream records received per player per s (of 20)", [](Figures& f) {
    return fixed(static_cast<double>(f.total.streams) / f.run_s / (2.0 * f.rooms), 1);
  });
  row("keep-alive relay, service to receiver: p50 ms", [](Figures& f) { return fixed(percentile(f.total.fromServer, 0.5), 0); });
  row("keep-alive relay, service to receiver: p99 ms", [](Figures& f) { return fixed(percentile(f.total.fromServer, 0.99), 0); });
  row("  (whole ms; samples, one room in 20)", [](Figures& f) { return std::to_string(f.total.fromServer.size()); });
  row("sender's call to receiver: p50 ms (25/s pacing)", [](Figures& f) { return fixed(percentile(f.total.endToEnd, 0.5), 2); });
  row("sender's call to receiver: p99 ms (25/s pacing)", [](Figures& f) { return fixed(percentile(f.total.endToEnd, 0.99), 2); });
  row("service CPU, every shard (% of a core)", [](Figures& f) { return fixed(100 * f.service_cpu_s / f.run_s, 1); });
  row("service CPU per room (% of a core)", [](Figures& f) { return fixed(100 * f.service_cpu_s / f.run_s / f.rooms, 4); });
  row("busiest shard's core (%)", [](Figures& f) { return fixed(100 * f.busiest_shard_cpu_s / f.run_s, 1); });
  row("busiest shard's core per room on it (%)", [](Figures& f) {
    return fixed(100 * f.busiest_shard_cpu_s / f.run_s / most_per_shard(f), 4);
  });
  row("service memory per room (kB)", [](Figures& f) { return fixed(static_cast<double>(f.service_kb) / f.rooms, 1); });
  row("players' memory per room (kB)", [](Figures& f) { return fixed(static_cast<double>(f.clients_kb) / f.rooms, 1); });
}

const char* const kFailed = "room_enet_bench: a load process failed (not every client connected or every room filled)\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int shards = 1;
  int fps = kPhoneFps;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::printf("usage: room_enet_bench [ROOMS (100)] [SECONDS (5)] [PROCESSES] [--shards N (1)] [--player-fps F (60)]\n"
                  "Each shard runs on a core of its own; the players run in PROCESSES child processes on the others.\n"
                  "With N shards the same run first measures one shard alone with as many rooms as each of the N.\n");
      return 0;
    }
    if ((args[i] == "--shards" || args[i] == "--player-fps") && i + 1 < args.size()) {
      (args[i] == "--shards" ? shards : fps) = std::atoi(args[i + 1].c_str());
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      --i;
    }
  }
  const int rooms = !args.empty() ? std::atoi(args[0].c_str()) : 100;
  const int seconds = args.size() > 1 ? std::atoi(args[1].c_str()) : 5;
  const int given_processes = args.size() > 2 ? std::atoi(args[2].c_str()) : 0;
  const int cores = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  if (shards < 1 || shards >= cores || fps < 20 || fps > 1000 || rooms < shards || rooms > 2000 * shards || seconds < 1 ||
      (args.size() > 2 && given_processes < 1)) {
    std::fprintf(stderr, "room_enet_bench: SHARDS 1 to cores - 1, FPS 20 to 1000, ROOMS from SHARDS to 2000 per shard, SECONDS and "
                         "PROCESSES at least 1 (see --help)\n");
    return 2;
  }
  // One process per 200 rooms, at most one per core the shards leave, unless given.
  const auto processes_for = [&](int n) {
    const int wanted = given_processes > 0 ? given_processes : (n + kRoomsPerProcess - 1) / kRoomsPerProcess;
    return std::min(n, given_processes > 0 ? wanted : std::min(wanted, std::max(1, cores - shards)));
  };

  std::vector<Figures> runs;
  if (shards > 1) {
    Figures alone;
    const int per_shard = (rooms + shards - 1) / shards;
    if (!run_phase(per_shard, 1, seconds, processes_for(per_shard), fps, alone)) {
      std::fputs(kFailed, stderr);
      return 1;
    }
    runs.push_back(std::move(alone));
  }
  Figures all;
  if (!run_phase(rooms, shards, seconds, processes_for(rooms), fps, all)) {
    std::fputs(kFailed, stderr);
    return 1;
  }
  runs.push_back(std::move(all));
  print(runs);
  return 0;
}
