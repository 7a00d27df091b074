// How many kept-alive connections duelrun-server holds while /health still answers within
// 200 ms, and how much memory the daemon takes under floods of hostile clients.
//
// Holders connect from 127.0.0.2 and up (100 per address, under the default cap per address)
// and each asks /health every two seconds, as phones keeping their connection do. A prober on
// 127.0.0.1 times /health over a fresh connection at every step.
//
// Usage: backend_http_capacity_bench [--baseline PATH] [--max N]
//   --baseline PATH  also measure that build of duelrun-server (an older one), side by side
//   --max N          largest number of held connections tried (default 15000)
// Figures go to stdout, one table row per step; progress to stderr.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_daemon.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

class Daemon : public duelrun::bench::BenchDaemon {
 public:
  explicit Daemon(const std::string& program) : BenchDaemon(program, -1, {}, SIGKILL) {}
};

int connect_from(const std::string& from, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string attacker_address(int n) { return "127.0.0." + std::to_string(2 + n / 100 % 250) + ""; }

constexpr std::string_view kHealth = "GET /health HTTP/1.1\r\nHost: bench\r\n\r\n";

// Milliseconds for /health over a fresh connection from 127.0.0.1, or nothing within 2 s.
std::optional<double> probe(int port) {
  const auto start = SteadyClock::now();
  const int fd = connect_from("127.0.0.1", port);
  if (fd < 0) return std::nullopt;
  std::optional<double> out;
  if (::send(fd, kHealth.data(), kHealth.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(kHealth.size())) {
    std::string got;
    while (got.find("ok\n") == std::string::npos) {
      const auto left = 2000ms - (SteadyClock::now() - start);
      pollfd p{fd, POLLIN, 0};
      if (left <= 0ms || ::poll(&p, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count())) <= 0) break;
      char buffer[512];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    if (got.find("ok\n") != std::string::npos) {
      out = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
    }
  }
  ::close(fd);
  return out;
}

// Kept-alive connections that each ask /health every two seconds, driven from one thread.
class Holders {
 public:
  explicit Holders(int port) : port_(port) {}
  ~Holders() {
    for (const auto& h : holders_) {
      if (h.fd >= 0) ::close(h.fd);
    }
  }

  // Opens connections until `count` are held (or connecting fails).
  void grow_to(int count) {
    while (static_cast<int>(holders_.size()) < count) {
      const int fd = connect_from(attacker_address(static_cast<int>(holders_.size())), port_);
      if (fd < 0) break;
      const auto stagger = std::chrono::milliseconds(static_cast<int>(holders_.size() % 2000));
      holders_.push_back({fd, SteadyClock::now() + stagger});
    }
  }

  // Sends what is due and reads what came, for `time`.
  void run_for(SteadyClock::duration time) {
    const auto end = SteadyClock::now() + time;
    std::vector<pollfd> polls;
    while (SteadyClock::now() < end) {
      const auto now = SteadyClock::now();
      polls.clear();
      for (auto& h : holders_) {
        if (h.fd < 0) continue;
        if (now >= h.next) {
          if (::send(h.fd, kHealth.data(), kHealth.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kHealth.size())) {
            drop(h);
            continue;
          }
          h.next = now + 2s;
        }
        polls.push_back({h.fd, POLLIN, 0});
      }
      ::poll(polls.data(), polls.size(), 20);
      std::size_t k = 0;
      for (auto& h : holders_) {
        if (h.fd < 0) continue;
        if (k < polls.size() && polls[k].fd == h.fd) {
          if (polls[k].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            const ssize_t n = ::recv(h.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN)) drop(h);
          }
          ++k;
        }
      }
    }
  }

  int open() const {
    int n = 0;
    for (const auto& h : holders_) n += h.fd >= 0;
    return n;
  }

 private:
  struct Holder {
    int fd;
    SteadyClock::time_point next;
  };
  static void drop(Holder& h) {
    ::close(h.fd);
    h.fd = -1;
  }
  int port_;
  std::vector<Holder> holders_;
};

// Steps of held connections: at each, the slowest of five probes while the holders keep asking.
void measure_keep_alive(const std::string& name, const std::string& program, int max) {
  Daemon daemon(program);
  Holders holders(daemon.port());
  for (const int step : {50, 100, 1000, 2500, 5000, 10000, 15000, 20000}) {
    if (step > max) break;
    std::fprintf(stderr, "%s: holding %d connections\n", name.c_str(), step);
    holders.grow_to(step);
    holders.run_for(2500ms);  // every holder has asked at least once
    std::atomic<bool> done{false};
    std::optional<double> slowest = 0.0;
    std::thread prober([&] {
      for (int i = 0; i < 5 && slowest; ++i) {
        const auto ms = probe(daemon.port());
        slowest = ms ? std::optional<double>(std::max(*slowest, *ms)) : std::nullopt;
        std::this_thread::sleep_for(100ms);
      }
      done = true;
    });
    while (!done) holders.run_for(50ms);
    prober.join();
    const std::string health = slowest ? std::to_string(static_cast<int>(*slowest + 0.5)) : "none";
    std::printf("%-9s %8d %8d %12s %10.1f\n", name.c_str(), step, holders.open(), health.c_str(), daemon.memory("VmRSS"));
    std::fflush(stdout);
    if (!slowest || *slowest > 200.0) break;  // past what the server holds
  }
}

// Memory before and after floods of hostile clients: trickling requests, then a header flood.
void measure_floods(const std::string& name, const std::string& program) {
  Daemon daemon(program);
  const double before = daemon.memory("VmRSS");
  std::vector<int> trickles;
  const std::string partial = "POST /backend/v1/get_inventory HTTP/1.1\r\nHost: bench\r\nContent-Length: 2\r\n";
  for (int i = 0; i < 1000; ++i) {
    const int fd = connect_from(attacker_address(i), daemon.port());
    if (fd < 0) break;
    ::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
    trickles.push_back(fd);
  }
  std::this_thread::sleep_for(1s);
  const auto health_under_trickles = probe(daemon.port());
  const double trickle_rss = daemon.memory("VmRSS");
  for (const int fd : trickles) ::close(fd);

  // One request of two million headers.
  const int fd = connect_from("127.0.0.250", daemon.port());
  std::string chunk;
  for (int i = 0; i < 10000; ++i) chunk += "A: 1\r\n";
  std::thread reader([fd] {
    char buffer[4096];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
  });
  const std::string start = "GET /health HTTP/1.1\r\nHost: bench\r\n";
  bool ok = ::send(fd, start.data(), start.size(), MSG_NOSIGNAL) > 0;
  for (int i = 0; ok && i < 200; ++i) ok = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0;
  if (ok) ::send(fd, "\r\n", 2, MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  reader.join();
  ::close(fd);
  std::this_thread::sleep_for(500ms);
  const std::string health = health_under_trickles ? std::to_string(static_cast<int>(*health_under_trickles + 0.5)) : "none";
  std::printf("%-9s %10.1f %14.1f %18s %14.1f %10.1f\n", name.c_str(), before, trickle_rss, health.c_str(),
              daemon.memory("VmRSS"), daemon.memory("VmHWM"));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string baseline;
  int max = 15000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::puts("Usage: backend_http_capacity_bench [--baseline PATH] [--max N]\n"
                "Kept-alive connections held while /health answers within 200 ms, and the daemon's\n"
                "memory under trickling and header floods; --baseline also measures another build.");
      return 0;
    }
    if (arg == "--version") {
      std::puts("backend_http_capacity_bench 1");
      return 0;
    }
    if (arg == "--baseline" && i + 1 < argc) {
      baseline = argv[++i];
    } else if (arg == "--max" && i + 1 < argc) {
      max = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "backend_http_capacity_bench: unknown argument '%s'; try --help\n", arg.c_str());
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);  // the daemons inherit it too
  max = std::min<int>(max, static_cast<int>(limit.rlim_cur) - 200);

  std::vector<std::pair<std::string, std::string>> servers;
  if (!baseline.empty()) servers.emplace_back("baseline", baseline);
  servers.emplace_back("current", DUELRUN_SERVER_PATH);

  std::puts("# kept-alive connections, each asking /health every 2 s; /health probed over a fresh connection");
  std::printf("%-9s %8s %8s %12s %10s\n", "server", "held", "open", "health_ms", "rss_mib");
  for (const auto& [name, program] : servers) measure_keep_alive(name, program, max);
  std::puts("\n# memory (MiB): idle, under 1000 trickling requests, then after one 2,000,000-header request");
  std::printf("%-9s %10s %14s %18s %14s %10s\n", "server", "idle_rss", "trickle_rss", "health_ms_trickle",
              "after_rss", "peak_rss");
  for (const auto& [name, program] : servers) measure_floods(name, program);
  return 0;
}
