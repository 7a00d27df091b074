// Load figure of the room service through ENet on loopback. The service runs in this process,
// each shard thread held to a core of its own; the synthetic players run in child processes on
// the other cores. Every player is a full room client session (the game's client logic) whose link
// is one peer of an ENet host its process shares with its other players (shared_enet_host.h): one
// socket per process, serviced and flushed once per loop, so that the load generator stays light
// while the service gets what as many phones would send. Each shard and each player process has a
// loopback address of its own. Every pair sends what a race sends (20 stream records, 4 keep-alive
// calls and 3 property writes a second each, at a send rate of 25 a second).
//
// Two kinds of player process: frame-paced ones pump their players once a frame, as phones do,
// each player on a frame, call and property phase of its own (a process holds rooms of one shard
// where it can, so that each shard sees what one shard alone sees); probe processes hold one room
// in 20 and pump theirs after every read of their socket, so that their samples time the service,
// not the load generator. Relay latency of the probes' keep-alive calls:
//   - service to receiver: from the service's relay (its stamp on the call) to the receiving
//     process reading the datagram off its socket; whole milliseconds of the wall clock;
//   - sender's call to receiver: from the sender's rpc() to the receiver's callback, which adds
//     the client's 25-a-second send pacing (up to 40 ms in its outbox).
// Also printed: rooms set up per second, relayed messages per second, the service's CPU per room
// (every shard, and each shard's core per room on it, split into user space and kernel), memory
// per room, and the player processes' CPU and late frames, which show whether the load generator
// kept up. With --shards N the rooms are spread over N shards (each its own ENet host and thread,
// at most 2,000 rooms each), and the same run first measures one shard alone with as many rooms as
// each of the N holds, driven the same way: the columns compare a shard's cost per room.
// Last, each column's shards match pairs by quick match through a Redis directory
// (quick_match_setups.h): set-ups per second and the p50 and p99 of one, from the request to the
// joined callback. Redis is a redis-server of the benchmark's own on a unix socket, unless --redis
// names one (whose keys under "duelrun-bench:" it then writes).
// Asserts nothing.
//
// With --rounds R the two phases alternate R times and each column adds its rounds up.
//
//   room_enet_bench [ROOMS (100)] [SECONDS (5)] [PROCESSES] [--shards N (1)] [--player-fps F (60)]
//                   [--rounds R (1)] [--redis URL]
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/room/quick_match_setups.h"
#include "bench/room/shared_enet_host.h"
#include "duelrun_version.h"
#include "platform/room/room_client_session.h"
#include "platform/room/room_protocol.h"
#include "protocol/client_version.h"
#include "protocol/clock.h"
#include "bench/bench_machine.h"
#include "redis_server_process.h"
#include "server/daemon/room_enet_server.h"
#include "server/redis/redis_address.h"
#include "server/room/room_core.h"
#include "server/tickets/session_tickets.h"

namespace {

using namespace duelrun;
using Clock = std::chrono::steady_clock;
using Host = bench::SharedEnetHost<room::RoomProtocol>;

// Bulk rooms per player process, unless PROCESSES says otherwise.
constexpr int kRoomsPerProcess = 1000;
// One room in kProbeEvery is a probe room; a probe process holds at most kProbeRoomsPerProcess.
constexpr int kProbeEvery = 20;
constexpr int kProbeRoomsPerProcess = 250;
// Pairs that ask for a quick match through Redis at once, at most (every player on one host).
constexpr int kQuickMatchPairs = 1000;
// Players pump their client once a frame, as phones do. (--player-fps F sets another frame rate;
// each player still sends at its 25-a-second send rate and 20 stream records a second.)
constexpr int kPhoneFps = 60;
// Peers per shared host (ENet allows 4,095), and its socket buffers (the kernel caps them).
constexpr std::size_t kPeersPerHost = 4000;
constexpr int kSocketBufferBytes = 8 * 1024 * 1024;
// How long a player process sleeps between loops: bulk ones service their socket this often,
// probe ones also pump their players this often.
constexpr auto kBulkNap = std::chrono::microseconds(1000);
constexpr auto kProbeNap = std::chrono::microseconds(250);

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

struct Counter final : room::RoomListener {
  std::int64_t calls = 0, streams = 0, properties = 0;
  bool joined = false, other_arrived = false;
  bool measuring = false;
  bool probe = false;  // pumped right after every read of its socket: its samples time the service
  std::vector<std::int64_t>* endToEnd = nullptr;
  std::vector<std::int64_t>* fromServer = nullptr;
  const std::int64_t* arrived_ms = nullptr;  // when its process last read its socket
  void on_joined_room() override { joined = true; }
  void on_player_entered(const room::Player&) override { other_arrived = true; }
  void on_remote_call(const room::RemoteCall& call) override {
    if (!measuring) return;
    ++calls;
    if (!probe) return;
    if (!call.args.empty())
      if (const auto* sent = call.args[0].get_if<std::int64_t>()) endToEnd->push_back(now_us() - *sent);
    fromServer->push_back((*arrived_ms - call.server_time_ms) * 1000);
  }
  void on_stream(const room::StreamRecord&) override { streams += measuring; }
  void on_room_properties_changed(const room::Map&) override { properties += measuring; }
};

struct Player {
  std::unique_ptr<room::RoomClientSession> client;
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

// A UDP counter of this machine so far (every process; loopback counts each datagram once).
std::int64_t udp_counter(const std::string& wanted) {
  std::ifstream snmp("/proc/net/snmp");
  std::string header, values;
  while (std::getline(snmp, header) && std::getline(snmp, values))
    if (header.rfind("Udp:", 0) == 0) {
      std::istringstream names(header), numbers(values);
      std::string name, number;
      while (names >> name && numbers >> number)
        if (name == wanted) return std::stoll(number);
    }
  return 0;
}

double percentile(std::vector<std::int64_t>& samples, double p) {
  if (samples.empty()) return 0;
  const auto at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
  std::nth_element(samples.begin(), samples.begin() + static_cast<long>(at), samples.end());
  return static_cast<double>(samples[at]) / 1000.0;
}

// Holds a thread (0: the calling one) to cores [first, last], counted within the CPUs the process
// was allowed at start (its affinity mask), so that a run under taskset stays inside its set.
void pin_to(int first, int last, pid_t thread = 0) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c = first; c <= last; ++c) CPU_SET(bench::allowed_cpu(static_cast<std::size_t>(c)), &set);
  sched_setaffinity(thread, sizeof set, &set);
}

// The ids of this process's threads.
std::vector<pid_t> thread_ids() {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    out.push_back(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
  return out;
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

template <class T>
bool write_value(int fd, const T& v) {
  return write_all(fd, &v, sizeof v);
}
template <class T>
bool read_value(int fd, T& v) {
  return read_all(fd, &v, sizeof v);
}

// What one player process reports: its set-up, then the counts, CPU and samples of the run.
struct Share {
  double setup_s = 0;
  long clients_kb = 0;
  std::int64_t calls = 0, streams = 0, properties = 0;
  std::int64_t frames = 0, late_frames = 0;  // frames pumped, and those pumped over a frame late
  double cpu_s = 0, run_s = 0;
  std::uint64_t malformed = 0;
  std::vector<std::int64_t> endToEnd, fromServer;
};

bool send_samples(int fd, const std::vector<std::int64_t>& v) {
  const std::uint64_t n = v.size();
  return write_value(fd, n) && write_all(fd, v.data(), n * sizeof(std::int64_t));
}

bool receive_samples(int fd, std::vector<std::int64_t>& v) {
  std::uint64_t n = 0;
  if (!read_value(fd, n) || n > (1u << 28)) return false;
  v.resize(n);
  return read_all(fd, v.data(), n * sizeof(std::int64_t));
}

bool send_results(int fd, const Share& s) {
  return write_value(fd, s.calls) && write_value(fd, s.streams) && write_value(fd, s.properties) &&
         write_value(fd, s.frames) && write_value(fd, s.late_frames) && write_value(fd, s.cpu_s) &&
         write_value(fd, s.run_s) && write_value(fd, s.malformed) && send_samples(fd, s.endToEnd) &&
         send_samples(fd, s.fromServer);
}

bool receive_results(int fd, Share& s) {
  return read_value(fd, s.calls) && read_value(fd, s.streams) && read_value(fd, s.properties) &&
         read_value(fd, s.frames) && read_value(fd, s.late_frames) && read_value(fd, s.cpu_s) &&
         read_value(fd, s.run_s) && read_value(fd, s.malformed) && receive_samples(fd, s.endToEnd) &&
         receive_samples(fd, s.fromServer);
}

// Where a shard listens.
struct Endpoint {
  std::string host;
  int port = 0;
};

bool send_endpoints(int fd, const std::vector<Endpoint>& endpoints) {
  if (!write_value(fd, endpoints.size())) return false;
  for (const auto& e : endpoints)
    if (!write_value(fd, e.host.size()) || !write_all(fd, e.host.data(), e.host.size()) || !write_value(fd, e.port)) return false;
  return true;
}

bool receive_endpoints(int fd, std::vector<Endpoint>& endpoints) {
  std::size_t n = 0;
  if (!read_value(fd, n) || n > 1000) return false;
  endpoints.resize(n);
  for (auto& e : endpoints) {
    std::size_t length = 0;
    if (!read_value(fd, length) || length > 64) return false;
    e.host.resize(length);
    if (!read_all(fd, e.host.data(), length) || !read_value(fd, e.port)) return false;
  }
  return true;
}

// What one player process drives: both players of each of its rooms, room r on shard r % shards.
struct Assignment {
  std::vector<int> rooms;
  bool probe = false;
  std::string source;  // the address its players send from
};

// The players of one process over its shared hosts.
class Crowd {
 public:
  Crowd(const Assignment& job, const std::vector<Endpoint>& shards, const std::vector<std::string>& tickets)
      : probe_(job.probe), players_(job.rooms.size() * 2) {
    for (std::size_t i = 0; i < players_.size(); i += kPeersPerHost)
      hosts_.push_back(std::make_unique<Host>(std::min(kPeersPerHost, players_.size() - i), kSocketBufferBytes, job.source));
    const room::AppSettings app{"duelrun", std::string(kClientVersion), "bench"};
    for (std::size_t i = 0; i < players_.size(); ++i) {
      const int r = job.rooms[i / 2];
      Host& host = *hosts_[i / kPeersPerHost];
      const Endpoint& shard = shards[static_cast<std::size_t>(r) % shards.size()];
      auto& p = players_[i];
      p.client = std::make_unique<room::RoomClientSession>(
          clock_, [&host, &shard](std::int32_t timeout_ms, const std::string& address) {
            // A redirect names its shard as "host:port"; every other connection goes to the room's.
            const auto colon = address.rfind(':');
            if (address.empty() || colon == std::string::npos) return host.open(shard.host, shard.port, timeout_ms);
            int shard_port = 0;
            std::from_chars(address.data() + colon + 1, address.data() + address.size(), shard_port);
            return host.open(address.substr(0, colon), shard_port, timeout_ms);
          });
      p.client->add_listener(&p.heard);
      p.heard.endToEnd = &share_.endToEnd;
      p.heard.fromServer = &share_.fromServer;
      p.heard.arrived_ms = &arrived_ms_;
      p.heard.probe = probe_;
      p.client->set_send_rate(25);
      p.client->set_serialization_rate(20);
      p.client->connect(app, tickets[static_cast<std::size_t>(2 * r) + i % 2]);
    }
  }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  // One loop: read every socket, pump the players (all of them, or none), send what they queued.
  void cycle(bool pump) {
    for (auto& h : hosts_) h->service();
    arrived_ms_ = clock_.now_ms();
    if (pump)
      for (auto& p : players_) p.client->pump();
    for (auto& h : hosts_) h->flush();
  }
  void nap() const { std::this_thread::sleep_for(probe_ ? kProbeNap : kBulkNap); }

  // Cycles, pumping every player, until `done` (true) or the limit passes (false).
  template <class Pred>
  bool pump_until(Pred done, std::chrono::seconds limit) {
    const auto give_up = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > give_up) return false;
      cycle(true);
      nap();
    }
    return true;
  }

  // Connects every player, fills every room (the first player creates it, the second joins), and
  // has every player instantiate its runner and stream it.
  bool set_up(const Assignment& job) {
    const auto start = Clock::now();
    const long rss_before = resident_kb();
    bool ready = pump_until([&] {
      for (auto& p : players_)
        if (!p.client->is_connected_and_ready()) return false;
      return true;
    }, std::chrono::seconds(60));
    room::RoomOptions options;
    options.max_players = 2;
    options.publish_user_ids = true;
    options.player_ttl_ms = 1000;
    const std::size_t rooms = job.rooms.size();
    for (std::size_t k = 0; ready && k < rooms; ++k) players_[2 * k].client->create_room(name(job.rooms[k]), options);
    ready = ready && pump_until([&] {
      for (std::size_t k = 0; k < rooms; ++k)
        if (!players_[2 * k].heard.joined) return false;
      return true;
    }, std::chrono::seconds(60));
    for (std::size_t k = 0; ready && k < rooms; ++k) players_[2 * k + 1].client->join_room(name(job.rooms[k]));
    ready = ready && pump_until([&] {
      for (std::size_t k = 0; k < rooms; ++k)
        if (!players_[2 * k].heard.other_arrived) return false;
      return true;
    }, std::chrono::seconds(60));
    share_.setup_s = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& p : players_) {
      room::RoomClient& c = *p.client;  // the game's view, with its default arguments
      const auto view = c.instantiate("Players/P1", {0, 0, 0}, {0, 0, 0, 1});
      c.observe(view, [] { return room::Array{room::Value(1.0f), room::Value(2.0f), room::Value(3.0f), room::Value(true)}; });
    }
    share_.clients_kb = resident_kb() - rss_before;
    return ready;
  }

  // The race workload for `seconds`: bulk players pumped once a frame, probe players every loop.
  // Like phones, the players keep their own frame, call and property phases, spread evenly.
  void race(int seconds, int fps) {
    const auto frame_length = std::chrono::microseconds(1'000'000 / fps);
    const auto call_every = std::chrono::microseconds(250'000), property_every = std::chrono::microseconds(333'000);
    for (auto& p : players_) p.heard.measuring = true;
    const double cpu_start = process_cpu_s();
    const auto run_start = Clock::now();
    struct Due {
      Clock::time_point frame, call, property;
    };
    std::vector<Due> due(players_.size());
    const auto n = static_cast<std::int64_t>(players_.size());
    for (std::int64_t i = 0; i < n; ++i) {
      const auto at = [&](std::chrono::microseconds period) { return run_start + period * i / n; };
      due[static_cast<std::size_t>(i)] = {at(frame_length), at(call_every), at(property_every)};
    }
    while (Clock::now() - run_start < std::chrono::seconds(seconds)) {
      for (auto& h : hosts_) h->service();
      arrived_ms_ = clock_.now_ms();
      const auto now = Clock::now();
      for (std::size_t i = 0; i < players_.size(); ++i) {
        auto& client = *players_[i].client;
        Due& d = due[i];
        if (now >= d.call) {
          client.rpc(1, "Reciver", {room::Value(now_us())}, room::RpcTarget::Others);
          d.call += call_every;
        }
        if (now >= d.property) {
          client.set_room_properties({{user(static_cast<int>(i)), room::Value(static_cast<int>(i))}});
          d.property += property_every;
        }
        if (!probe_) {
          if (now < d.frame) continue;
          ++share_.frames;
          if (now - d.frame > frame_length) ++share_.late_frames;
          d.frame += frame_length;
        }
        client.pump();
      }
      for (auto& h : hosts_) h->flush();
      nap();
    }
    share_.run_s = std::chrono::duration<double>(Clock::now() - run_start).count();
    share_.cpu_s = process_cpu_s() - cpu_start;
    for (auto& p : players_) {
      p.heard.measuring = false;
      share_.calls += p.heard.calls;
      share_.streams += p.heard.streams;
      share_.properties += p.heard.properties;
    }
    for (const auto& h : hosts_) share_.malformed += h->malformed_messages();
  }

  void leave() {
    for (auto& p : players_) p.client->disconnect();
    for (int i = 0; i < 20; ++i) {
      cycle(true);
      nap();
    }
  }

  Share& share() { return share_; }

 private:
  static std::string name(int room) { return "bench" + std::to_string(room); }

  bool probe_;
  SystemClock clock_;
  std::int64_t arrived_ms_ = 0;
  Share share_;
  std::vector<std::unique_ptr<Host>> hosts_;  // before the players: they close their links first
  std::vector<Player> players_;
};

// One player process. Reports "set up" on `out`, waits (pumping) for the go byte on `in`, runs the
// race workload, then reports its share.
int run_share(const Assignment& job, const std::vector<Endpoint>& shards, int seconds, int fps,
              const std::vector<std::string>& tickets, int in, int out) {
  Crowd crowd(job, shards, tickets);
  const bool ready = crowd.set_up(job);
  const char status = ready ? 'R' : 'F';
  if (!write_value(out, status) || !write_value(out, crowd.share().setup_s) ||
      !write_value(out, crowd.share().clients_kb) || !ready)
    return 1;
  char go = 0;
  crowd.pump_until([&] {
    pollfd p{in, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }, std::chrono::seconds(120));
  if (!read_value(in, go)) return 1;
  crowd.race(seconds, fps);
  const bool sent = send_results(out, crowd.share());
  crowd.leave();
  return sent ? 0 : 1;
}

// Which rooms each player process drives: the last one in kProbeEvery (spread over the shards
// evenly, as room r is on shard r % shards) in probe processes, the others in `bulk` processes,
// ordered by shard so that a process holds rooms of one shard when `bulk` is a multiple of shards.
std::vector<Assignment> assign(int rooms, int shards, int bulk) {
  const int probes = std::max(1, rooms / kProbeEvery);
  std::vector<Assignment> out;
  const int probe_processes = (probes + kProbeRoomsPerProcess - 1) / kProbeRoomsPerProcess;
  for (int q = 0; q < probe_processes; ++q) {
    Assignment a;
    a.probe = true;
    for (int k = probes * q / probe_processes; k < probes * (q + 1) / probe_processes; ++k) a.rooms.push_back(rooms - probes + k);
    out.push_back(std::move(a));
  }
  std::vector<int> order;
  for (int s = 0; s < shards; ++s)
    for (int r = s; r < rooms - probes; r += shards) order.push_back(r);
  const int n = static_cast<int>(order.size());
  bulk = std::min(bulk, n);
  for (int k = 0; k < bulk; ++k) out.push_back({{order.begin() + n * k / bulk, order.begin() + n * (k + 1) / bulk}, false, {}});
  return out;
}

struct Child {
  pid_t pid = -1;
  int to = -1, from = -1;
  bool probe = false;
};

// CPU seconds of one thread: in user space and in the kernel.
struct ThreadCpu {
  int tid = 0;
  double user_s = 0, kernel_s = 0;
};

// CPU seconds of each thread of this process so far.
std::vector<ThreadCpu> thread_cpu_s() {
  std::vector<ThreadCpu> out;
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
    out.push_back({std::stoi(entry.path().filename().string()), utime / tick, stime / tick});
  }
  return out;
}

struct Figures {
  int rooms = 0, shards = 0, bulk_processes = 0, probe_processes = 0, fps = 0;
  double setup_s = 0, run_s = 0;
  Share total;
  std::int64_t datagrams = 0, receive_errors = 0;
  double service_cpu_s = 0;
  struct ShardCpu {
    int rooms = 0;
    double cpu_s = 0, kernel_s = 0;  // all of it, and what of it was in the kernel
    double per_room() const { return cpu_s / std::max(rooms, 1); }
  };
  std::vector<ShardCpu> shard_cpu;
  double busiest_bulk_cpu = 0, busiest_probe_cpu = 0;  // share of a core over the run
  long service_kb = 0, clients_kb = 0;
  bench::QuickMatchFigures quick;  // set-ups through Redis on as many shards

  // Adds another round of the same phase: counts, times and samples add up, the rest is the worst.
  void add(Figures&& more) {
    if (run_s == 0) {
      *this = std::move(more);
      return;
    }
    setup_s = std::max(setup_s, more.setup_s);
    run_s += more.run_s;
    total.calls += more.total.calls;
    total.streams += more.total.streams;
    total.properties += more.total.properties;
    total.frames += more.total.frames;
    total.late_frames += more.total.late_frames;
    total.malformed += more.total.malformed;
    total.endToEnd.insert(total.endToEnd.end(), more.total.endToEnd.begin(), more.total.endToEnd.end());
    total.fromServer.insert(total.fromServer.end(), more.total.fromServer.begin(), more.total.fromServer.end());
    datagrams += more.datagrams;
    receive_errors += more.receive_errors;
    service_cpu_s += more.service_cpu_s;
    for (std::size_t k = 0; k < shard_cpu.size() && k < more.shard_cpu.size(); ++k) {
      shard_cpu[k].cpu_s += more.shard_cpu[k].cpu_s;
      shard_cpu[k].kernel_s += more.shard_cpu[k].kernel_s;
    }
    busiest_bulk_cpu = std::max(busiest_bulk_cpu, more.busiest_bulk_cpu);
    busiest_probe_cpu = std::max(busiest_probe_cpu, more.busiest_probe_cpu);
    service_kb = std::max(service_kb, more.service_kb);
    clients_kb = std::max(clients_kb, more.clients_kb);
  }
};

// One measured run: `rooms` rooms over as many shards as `shard_cpus` names, shard k held to core
// shard_cpus[k], their players in `bulk` frame-paced processes and the probe processes on cores
// [0, load_cores) (each probe process on a core of its own where there are enough). False when a
// player process failed.
bool run_phase(int rooms, const std::vector<int>& shard_cpus, int load_cores, int seconds, int bulk, int fps,
               Figures& figures) {
  const int shards = static_cast<int>(shard_cpus.size());
  figures.rooms = rooms;
  figures.shards = shards;
  figures.fps = fps;
  SystemClock clock;
  backend::SessionTickets tickets(std::string(32, 'b'), std::chrono::hours(1));
  std::vector<std::string> issued;
  for (int i = 0; i < 2 * rooms; ++i) issued.push_back(tickets.issue(user(i + 1), clock.now_ms()));

  auto jobs = assign(rooms, shards, bulk);
  for (std::size_t j = 0; j < jobs.size(); ++j)
    jobs[j].source = "127.1." + std::to_string(j / 250) + "." + std::to_string(j % 250 + 1);
  int probes = 0;
  for (const auto& job : jobs) probes += job.probe;
  const bool own_cores = probes < load_cores;  // a core for each probe process, the rest for the bulk
  std::vector<Child> children;
  for (const auto& job : jobs) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return false;
    const int probe_core = static_cast<int>(children.size());
    const pid_t pid = fork();
    if (pid == 0) {
      close(down[1]);
      close(up[0]);
      if (!own_cores) pin_to(0, load_cores - 1);
      else if (job.probe) pin_to(probe_core, probe_core);
      else pin_to(probes, load_cores - 1);
      std::vector<Endpoint> endpoints;
      if (!receive_endpoints(down[0], endpoints)) _exit(1);
      _exit(run_share(job, endpoints, seconds, fps, issued, down[0], up[1]));
    }
    close(down[0]);
    close(up[1]);
    children.push_back({pid, down[1], up[0], job.probe});
    (job.probe ? figures.probe_processes : figures.bulk_processes)++;
  }

  // The shards come after the fork: a child shares none of their pages, so no write of a shard
  // copies a page and flushes it from the other shards' cores, as it would while a child held it.
  const long rss_before = resident_kb();
  std::vector<std::unique_ptr<room::RoomCore>> shard_cores;
  std::vector<std::unique_ptr<server::RoomEnetServer>> servers;
  std::vector<Endpoint> endpoints;
  // The players of one process connect from one address and port, all at once.
  server::EnetHostOptions enet_options;
  enet_options.admission.max_unadmitted_per_address = enet_options.max_peers;
  // Each shard and each player process on a loopback address of its own, as each phone and each
  // server has its own: the kernel keeps some state per pair of addresses (the IP id counter)
  // that one pair for every datagram of the run would make every core contend for.
  for (int k = 0; k < shards; ++k) {
    shard_cores.push_back(std::make_unique<room::RoomCore>(tickets, clock, room::RoomCoreSettings{}));
    servers.push_back(std::make_unique<server::RoomEnetServer>(*shard_cores.back(), nullptr, enet_options));
    const std::string host = "127.0.0." + std::to_string(k + 1);
    endpoints.push_back({host, servers.back()->bind(host, 0)});
  }
  for (auto& c : children)
    if (!send_endpoints(c.to, endpoints)) return false;
  // Each shard thread on a core of its own, as a daemon's shards would settle on a machine with a
  // core for each.
  std::vector<pid_t> shard_threads(servers.size(), 0);
  for (std::size_t k = 0; k < servers.size(); ++k) {
    const auto before = thread_ids();
    servers[k]->start();
    const int core = shard_cpus[k];
    for (const pid_t tid : thread_ids())
      if (std::find(before.begin(), before.end(), tid) == before.end()) {
        pin_to(core, core, tid);
        shard_threads[k] = tid;
      }
  }

  bool ready = true;
  for (auto& c : children) {
    char status = 0;
    double s = 0;
    long kb = 0;
    ready = ready && read_value(c.from, status) && status == 'R' && read_value(c.from, s) && read_value(c.from, kb);
    figures.setup_s = std::max(figures.setup_s, s);
    figures.clients_kb += kb;
  }
  figures.service_kb = resident_kb() - rss_before;
  if (ready) {
    const double cpu_start = process_cpu_s();
    const auto threads_start = thread_cpu_s();
    const std::int64_t datagrams_start = udp_counter("OutDatagrams");
    const std::int64_t errors_start = udp_counter("RcvbufErrors");
    const auto run_start = Clock::now();
    for (auto& c : children) write_all(c.to, "g", 1);
    for (auto& c : children) {
      Share s;
      ready = ready && receive_results(c.from, s);
      if (c.pid == children.front().pid) {
        figures.run_s = std::chrono::duration<double>(Clock::now() - run_start).count();
        figures.service_cpu_s = process_cpu_s() - cpu_start;
        figures.datagrams = udp_counter("OutDatagrams") - datagrams_start;
        figures.receive_errors = udp_counter("RcvbufErrors") - errors_start;
        const auto threads_end = thread_cpu_s();
        for (std::size_t k = 0; k < shard_threads.size(); ++k) {
          ThreadCpu before, after;
          for (const auto& t : threads_start)
            if (t.tid == shard_threads[k]) before = t;
          for (const auto& t : threads_end)
            if (t.tid == shard_threads[k]) after = t;
          Figures::ShardCpu shard;
          for (int r = static_cast<int>(k); r < rooms; r += shards) ++shard.rooms;
          shard.kernel_s = after.kernel_s - before.kernel_s;
          shard.cpu_s = after.user_s + shard.kernel_s - before.user_s;
          figures.shard_cpu.push_back(shard);
        }
      }
      const double busy = s.cpu_s / std::max(s.run_s, 1e-9);
      double& busiest = c.probe ? figures.busiest_probe_cpu : figures.busiest_bulk_cpu;
      busiest = std::max(busiest, busy);
      figures.total.calls += s.calls;
      figures.total.streams += s.streams;
      figures.total.properties += s.properties;
      figures.total.frames += s.frames;
      figures.total.late_frames += s.late_frames;
      figures.total.malformed += s.malformed;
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
    std::printf("  %-52s", name);
    for (auto& f : runs) std::printf(" %14s", cell(f).c_str());
    std::printf("\n");
  };
  std::printf("room bench over ENet loopback: rooms of 2, each shard on a core of its own, players in child processes\n");
  bench::print_machine_line("room_enet_bench");
  row("rooms", [](Figures& f) { return std::to_string(f.rooms); });
  row("shards", [](Figures& f) { return std::to_string(f.shards); });
  row("most rooms on one shard", [](Figures& f) { return std::to_string(most_per_shard(f)); });
  row("player processes (frame-paced + probe)", [](Figures& f) {
    return std::to_string(f.bulk_processes) + " + " + std::to_string(f.probe_processes);
  });
  row("player frames per second", [](Figures& f) { return std::to_string(f.fps); });
  row("seconds measured (every round)", [](Figures& f) { return fixed(f.run_s, 1); });
  row("room set-up (rooms/s)", [](Figures& f) { return fixed(f.rooms / f.setup_s, 0); });
  row("relayed (messages/s)", [](Figures& f) {
    return fixed(static_cast<double>(f.total.calls + f.total.streams + f.total.properties) / f.run_s, 0);
  });
  row("UDP datagrams per player per second", [](Figures& f) {
    return fixed(static_cast<double>(f.datagrams) / f.run_s / (2.0 * f.rooms), 1);
  });
  row("UDP datagrams dropped by full socket buffers", [](Figures& f) { return std::to_string(f.receive_errors); });
  row("stream records received per player per s (of 20)", [](Figures& f) {
    return fixed(static_cast<double>(f.total.streams) / f.run_s / (2.0 * f.rooms), 1);
  });
  row("keep-alive relay, service to receiver: p50 ms", [](Figures& f) { return fixed(percentile(f.total.fromServer, 0.5), 0); });
  row("keep-alive relay, service to receiver: p99 ms", [](Figures& f) { return fixed(percentile(f.total.fromServer, 0.99), 0); });
  row("  (whole ms; samples, probe rooms: one in 20)", [](Figures& f) { return std::to_string(f.total.fromServer.size()); });
  row("sender's call to receiver: p50 ms (25/s pacing)", [](Figures& f) { return fixed(percentile(f.total.endToEnd, 0.5), 2); });
  row("sender's call to receiver: p99 ms (25/s pacing)", [](Figures& f) { return fixed(percentile(f.total.endToEnd, 0.99), 2); });
  row("service CPU, every shard (% of a core)", [](Figures& f) { return fixed(100 * f.service_cpu_s / f.run_s, 1); });
  row("service CPU per room (% of a core)", [](Figures& f) { return fixed(100 * f.service_cpu_s / f.run_s / f.rooms, 4); });
  using ShardCpu = Figures::ShardCpu;
  const auto by_cpu = [](const ShardCpu& a, const ShardCpu& b) { return a.cpu_s < b.cpu_s; };
  const auto by_cpu_per_room = [](const ShardCpu& a, const ShardCpu& b) { return a.per_room() < b.per_room(); };
  const auto highest = [](Figures& f, auto order) { return f.shard_cpu.empty() ? ShardCpu{} : *std::max_element(f.shard_cpu.begin(), f.shard_cpu.end(), order); };
  row("busiest shard's core (%)", [&](Figures& f) { return fixed(100 * highest(f, by_cpu).cpu_s / f.run_s, 1); });
  row("busiest shard's core per room on it (%)", [&](Figures& f) {
    return fixed(100 * highest(f, by_cpu_per_room).per_room() / f.run_s, 4);
  });
  row("  of which in the kernel (sockets, loopback)", [&](Figures& f) {
    const auto shard = highest(f, by_cpu_per_room);
    return fixed(100 * shard.kernel_s / std::max(shard.rooms, 1) / f.run_s, 4);
  });
  row("quietest shard's core per room on it (%)", [&](Figures& f) {
    if (f.shard_cpu.empty()) return fixed(0, 4);
    return fixed(100 * std::min_element(f.shard_cpu.begin(), f.shard_cpu.end(), by_cpu_per_room)->per_room() / f.run_s, 4);
  });
  row("service memory per room (kB)", [](Figures& f) { return fixed(static_cast<double>(f.service_kb) / f.rooms, 1); });
  row("players' memory per room (kB)", [](Figures& f) { return fixed(static_cast<double>(f.clients_kb) / f.rooms, 1); });
  row("busiest frame-paced player process (% of a core)", [](Figures& f) { return fixed(100 * f.busiest_bulk_cpu, 1); });
  row("busiest probe process (% of a core)", [](Figures& f) { return fixed(100 * f.busiest_probe_cpu, 1); });
  row("player frames pumped over a frame late (%)", [](Figures& f) {
    return fixed(100.0 * static_cast<double>(f.total.late_frames) / static_cast<double>(std::max<std::int64_t>(f.total.frames, 1)), 2);
  });
  row("undecodable messages from the service", [](Figures& f) { return std::to_string(f.total.malformed); });
  const auto quick = [](Figures& f, const std::function<std::string(const bench::QuickMatchFigures&)>& cell) {
    return f.quick.failure.empty() ? cell(f.quick) : std::string("-");
  };
  row("quick match through Redis: pairs asking at once", [&](Figures& f) { return std::to_string(f.quick.pairs); });
  row("quick-match set-ups per second", [&](Figures& f) {
    return quick(f, [](const bench::QuickMatchFigures& q) { return fixed(q.matched / std::max(q.seconds, 1e-9), 0); });
  });
  row("quick-match set-up: p50 ms", [&](Figures& f) {
    return quick(f, [](const bench::QuickMatchFigures& q) { auto v = q.setup_us; return fixed(percentile(v, 0.5), 1); });
  });
  row("quick-match set-up: p99 ms", [&](Figures& f) {
    return quick(f, [](const bench::QuickMatchFigures& q) { auto v = q.setup_us; return fixed(percentile(v, 0.99), 1); });
  });
  row("  (of them, moved to the room's shard)", [&](Figures& f) {
    return quick(f, [](const bench::QuickMatchFigures& q) { return std::to_string(q.redirected); });
  });
}

const char* const kFailed = "room_enet_bench: a player process failed (not every client connected or every room filled)\n";
const char* const kUsage =
    "usage: room_enet_bench [ROOMS (100)] [SECONDS (5)] [PROCESSES] [--shards N (1)] [--player-fps F (60)]\n"
    "                       [--rounds R (1)] [--redis URL]\n";

std::optional<int> whole_number(const std::string& text) {
  int v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

int bad_arguments(const std::string& why) {
  std::fprintf(stderr, "room_enet_bench: %s\n%s(see --help)\n", why.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int shards = 1;
  int fps = kPhoneFps;
  std::string redis_url;
  int rounds = 1;
  std::vector<int> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::printf("%s"
                  "Rooms of two racing players relayed by the room service over ENet on loopback. Each shard runs on\n"
                  "a core of its own; the players run in child processes on the others: PROCESSES frame-paced ones\n"
                  "(default: one per %d rooms of each shard) and, for one room in %d, probe processes that pump\n"
                  "continuously and time the relay. With N shards the same run first measures one shard alone with\n"
                  "as many rooms as each of the N, driven by PROCESSES / N frame-paced processes. With R rounds the two\n"
                  "phases alternate R times, SECONDS each, and the columns add them up.\n"
                  "Then each column's shards match up to %d pairs by quick match through Redis: its own\n"
                  "redis-server on a unix socket, unless --redis URL names one.\n",
                  kUsage, kRoomsPerProcess, kProbeEvery, kQuickMatchPairs);
      return 0;
    }
    if (args[i] == "--version") {
      std::printf("room_enet_bench %s\n", DUELRUN_VERSION);
      return 0;
    }
    if (args[i] == "--redis") {
      if (i + 1 >= args.size() || !redis::parse_redis_url(args[i + 1]).address)
        return bad_arguments("--redis needs redis://HOST:PORT or unix:PATH");
      redis_url = args[++i];
      continue;
    }
    if (args[i] == "--shards" || args[i] == "--player-fps" || args[i] == "--rounds") {
      const auto v = i + 1 < args.size() ? whole_number(args[i + 1]) : std::nullopt;
      if (!v) return bad_arguments(args[i] + " needs a whole number");
      (args[i] == "--shards" ? shards : args[i] == "--rounds" ? rounds : fps) = *v;
      ++i;
      continue;
    }
    const auto v = whole_number(args[i]);
    if (!v || positional.size() == 3) return bad_arguments("unexpected argument \"" + args[i] + "\"");
    positional.push_back(*v);
  }
  const int rooms = positional.size() > 0 ? positional[0] : 100;
  const int seconds = positional.size() > 1 ? positional[1] : 5;
  const int given_processes = positional.size() > 2 ? positional[2] : 0;
  const int cores = static_cast<int>(bench::start_cpus().size());
  if (cores < 2) return bad_arguments("the run needs at least 2 CPUs in its affinity mask");
  if (shards < 1 || shards >= cores) return bad_arguments("SHARDS must be 1 to " + std::to_string(cores - 1));
  if (fps < 20 || fps > 1000) return bad_arguments("FPS must be 20 to 1000");
  if (rooms < shards || rooms > 2000 * shards) return bad_arguments("ROOMS must be from SHARDS to 2000 per shard");
  if (seconds < 1) return bad_arguments("SECONDS must be at least 1");
  if (rounds < 1 || rounds > 100) return bad_arguments("ROUNDS must be 1 to 100");
  if (positional.size() > 2 && given_processes < 1) return bad_arguments("PROCESSES must be at least 1");

  // One frame-paced process per kRoomsPerProcess rooms of each shard, unless given.
  const int per_shard = (rooms + shards - 1) / shards;
  const int per_shard_processes = (per_shard + kRoomsPerProcess - 1) / kRoomsPerProcess;
  const int processes = given_processes > 0 ? given_processes : per_shard_processes * shards;

  // The shards run on the last `shards` cores, the players on the others, in both phases. With
  // several rounds the phases alternate, so that a drift of the machine's speed during the run
  // falls on both columns alike, and each round moves every shard (and the one alone) to the next
  // of those cores, so that over `shards` rounds every shard has run on each of them: on a
  // virtual machine some cores are slower than others, and this way no shard keeps a slow one.
  const int load_cores = cores - shards;
  Figures alone, all;
  for (int round = 0; round < rounds; ++round) {
    const auto core_of = [&](int k) { return load_cores + (k + round) % shards; };
    if (shards > 1) {
      Figures f;
      if (!run_phase(per_shard, {core_of(0)}, load_cores, seconds, std::max(1, processes / shards), fps, f)) {
        std::fputs(kFailed, stderr);
        return 1;
      }
      alone.add(std::move(f));
    }
    std::vector<int> shard_cores;
    for (int k = 0; k < shards; ++k) shard_cores.push_back(core_of(k));
    Figures f;
    if (!run_phase(rooms, shard_cores, load_cores, seconds, processes, fps, f)) {
      std::fputs(kFailed, stderr);
      return 1;
    }
    all.add(std::move(f));
  }
  std::vector<Figures> runs;
  if (shards > 1) runs.push_back(std::move(alone));
  runs.push_back(std::move(all));

  std::unique_ptr<redis::testing::RedisServerProcess> own_redis;
  if (redis_url.empty()) {
    own_redis = std::make_unique<redis::testing::RedisServerProcess>();
    if (own_redis->start()) redis_url = own_redis->url();
    else std::fprintf(stderr, "room_enet_bench: redis-server did not start; no quick-match figures\n%s", own_redis->log().c_str());
  }
  for (auto& f : runs) {
    f.quick.pairs = std::min(f.rooms, kQuickMatchPairs);
    if (redis_url.empty()) continue;
    f.quick = bench::measure_quick_match(f.quick.pairs, f.shards, cores - f.shards, redis_url,
                                         "duelrun-bench:" + std::to_string(f.shards) + ":");
    if (!f.quick.failure.empty()) std::fprintf(stderr, "room_enet_bench: quick match on %d shards: %s\n", f.shards, f.quick.failure.c_str());
  }
  print(runs);
  return 0;
}
