// Login and "GameOver" through a real duelrun-server on loopback, closed loop: C clients, each on
// its own kept-alive connection, calling back to back; calls per second and the p50, p99 and
// p99.9 of a call's time, beside a plain cpp-httplib + SQLite server (reference_http_server)
// answering the same calls on the same core under the same clients, in the same run.
//
// Servers, each held to the first CPU of the process's affinity mask (the clients run on the
// others):
//   current         the daemon as it ships (--log-level info: every request logged)
//   no_request_log  the same with --log-level warn, so the request log's cost reads off
//   reference       the plain server
//   baseline        another build of duelrun-server, when DUELRUN_BENCH_BASELINE_SERVER names one
// "GameOver" posts a score from 0 to 99 (inside the head start every run earns) for one of 256
// players per connection in turn, so that a good share of the calls set a new best and move the
// player on the board; the table says what share did.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "bench/backend/bench_daemon.h"
#include "bench/backend/closed_loop.h"
#include "bench/bench_machine.h"

namespace {

using nlohmann::json;
// Every GameOver connection signs in this many players while its call is being prepared, so a row
// with 32 connections creates 8192 players.
constexpr int kPlayersPerConnection = 256;

// One client on one connection. Any failed call throws, so a server that refuses requests ends the
// benchmark instead of scoring as a fast one. Each connection number gets a Caller of its own.
class Caller {
 public:
  explicit Caller(int port) : http_("127.0.0.1", port) {
    // Without this, Nagle's algorithm can hold back a small write until an earlier one is
    // acknowledged, which would show up as server latency.
    http_.set_tcp_nodelay(true);
    // Reusing the connection keeps a TCP handshake out of every measured call.
    http_.set_keep_alive(true);
  }
  json post(const char* call, const httplib::Headers& headers, const std::string& body) {
    auto r = http_.Post((std::string("/backend/v1/") + call).c_str(), headers, body, "application/json");
    // Reached when no HTTP reply came at all. The count tells a connection that never worked from
    // one that was dropped after many calls.
    if (!r) throw std::runtime_error(std::string(call) + " failed: " + httplib::to_string(r.error()) + " (" + std::to_string(calls_) + " calls on the connection before)");
    ++calls_;
    if (r->status != 200) throw std::runtime_error(std::string(call) + " failed: HTTP " + std::to_string(r->status) + " " + r->body);
    // Strips the outer envelope. A reply object without "result" yields null here, and the caller
    // notices only when it uses the value.
    return json::parse(r->body)["result"];
  }
  // Creates the account if the device is new and returns the headers that later calls of this
  // player must carry.
  httplib::Headers login(const std::string& device) {
    const json r = post("login_with_device_id", {}, json{{"device_id", device}, {"create_account", true}}.dump());
    return {{"Authorization", "Bearer " + r["session_ticket"].get<std::string>()}};
  }

 private:
  httplib::Client http_;
  long calls_ = 0;
};

// One server under test. Its index in the target list also picks its running daemon and its kept
// figures, so the list must not change once the daemons are started.
struct Target {
  std::string name;
  std::string program;
  std::vector<std::string> extra;
};

// The column widths repeat those of the heading printed in main, so the two formats have to change
// together.
void print_row(const std::string& target, const char* call, int connections, const duelrun::bench::LoadFigures& f,
               const std::string& note) {
  std::printf("%-15s %-9s %5d %10.0f %9.3f %9.3f %9.3f %9.3f  %s\n", target.c_str(), call, connections, f.calls_per_s,
              f.p50_ms, f.p99_ms, f.p999_ms, f.max_ms, note.c_str());
  // Shows each row as soon as it is measured, even when the output goes to a pipe or a file.
  std::fflush(stdout);
}

std::vector<int> parse_list(const std::string& text) {
  std::vector<int> out;
  // "1,8,32" is cut at 1, 3 and the end, 6; at then becomes 7 and the loop stops. The <= lets an
  // empty last piece through to the check, so "1," and an empty text are refused, and the result
  // has at least one number.
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string one = text.substr(at, comma - at);
    char* end = nullptr;
    const long n = std::strtol(one.c_str(), &end, 10);
    if (one.empty() || *end != '\0' || n < 1 || n > 512) throw std::invalid_argument(one);
    out.push_back(static_cast<int>(n));
    at = comma + 1;
  }
  return out;
}

}  // namespace

// Exit codes: 0 for success, help and version, 2 for unusable arguments or too few CPUs, 1 when a
// run fails.
int main(int argc, char** argv) {
  std::vector<int> connection_counts = {1, 8, 32};
  double seconds = 3;
  int rounds = 1;
  std::string threads = "auto";
  std::vector<std::string> calls = {"login", "GameOver"};
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::puts("Usage: backend_http_bench [--connections 1,8,32] [--seconds S] [--threads T] [--calls login,GameOver]\n"
                "                          [--servers current,no_request_log,reference,baseline] [--rounds R]\n"
                "Closed-loop HTTP load on the daemon (every request logged, and not), the plain reference\n"
                "server and DUELRUN_BENCH_BASELINE_SERVER if set, side by side: calls/s and p50/p99/p99.9/max ms.\n"
                "The servers run on the first CPU of the affinity mask (run under taskset to choose), the\n"
                "clients on the rest. --threads is the daemons' (default: each its own default). With R\n"
                "rounds (default 1) the rows repeat, the servers taking turns in each, and a last table\n"
                "gives each figure's median.");
      return 0;
    }
    if (arg == "--version") {
      std::puts("backend_http_bench 2");
      return 0;
    }
    // Every option from here on takes a value; the two that take none have been dealt with above.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "backend_http_bench: %s needs a value; try --help\n", arg.c_str());
      return 2;
    }
    const std::string value = argv[++i];
    try {
      if (arg == "--connections") {
        connection_counts = parse_list(value);
      } else if (arg == "--seconds") {
        seconds = std::stod(value);
      } else if (arg == "--threads") {
        // parse_list limits the number to 1 to 512; of a list such as "4,8" only the first entry
        // counts. --rounds works the same way.
        threads = value == "auto" ? value : std::to_string(parse_list(value).at(0));
      } else if (arg == "--rounds") {
        rounds = parse_list(value).at(0);
      } else if (arg == "--servers") {
        // The added commas let the filter below match whole names, the first and last included.
        only = "," + value + ",";
      } else if (arg == "--calls") {
        calls.clear();
        // The order is fixed, login first, however the value lists them. A value naming neither
        // leaves calls empty, which is refused after the loop.
        if (value.find("login") != std::string::npos) calls.push_back("login");
        if (value.find("GameOver") != std::string::npos) calls.push_back("GameOver");
      } else {
        std::fprintf(stderr, "backend_http_bench: unknown argument '%s'; try --help\n", arg.c_str());
        return 2;
      }
    } catch (const std::exception&) {
      std::fprintf(stderr, "backend_http_bench: bad value '%s' for %s\n", value.c_str(), arg.c_str());
      return 2;
    }
  }
  if (seconds <= 0 || calls.empty()) {
    std::fprintf(stderr, "backend_http_bench: --seconds must be above 0 and --calls name login or GameOver\n");
    return 2;
  }
  // Writing to a connection whose server has gone raises SIGPIPE, which would end the process by
  // default; ignored, the write fails and can be reported as an error.
  signal(SIGPIPE, SIG_IGN);
  const auto& cpus = duelrun::bench::start_cpus();
  if (cpus.size() < 2) {
    std::fprintf(stderr, "backend_http_bench: needs at least 2 CPUs in its affinity mask (server and clients)\n");
    return 2;
  }
  // With a mask of CPUs 4, 5 and 6 the servers share 4 and the clients get 5 and 6, so the load
  // does not take time from the server it measures.
  const int server_cpu = cpus.front();
  const std::vector<int> client_cpus(cpus.begin() + 1, cpus.end());

  // With auto, each daemon picks its own count (an older baseline knows no "auto").
  const std::vector<std::string> thread_args =
      threads == "auto" ? std::vector<std::string>{} : std::vector<std::string>{"--threads", threads};
  // Puts the common thread arguments ahead of a daemon's own. The reference server is listed
  // without them.
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), thread_args.begin(), thread_args.end());
    return more;
  };
  std::vector<Target> targets{
      {"current", DUELRUN_SERVER_PATH, with({})},
      {"no_request_log", DUELRUN_SERVER_PATH, with({"--log-level", "warn"})},
      {"reference", DUELRUN_REFERENCE_SERVER_PATH, {}}};
  if (const char* baseline = std::getenv("DUELRUN_BENCH_BASELINE_SERVER")) {
    targets.push_back({"baseline", baseline, with({})});
  }
  if (!only.empty()) {
    // An unknown name in the option is passed over as long as at least one known target remains.
    std::erase_if(targets, [&](const Target& t) { return only.find("," + t.name + ",") == std::string::npos; });
    if (targets.empty()) {
      std::fprintf(stderr, "backend_http_bench: --servers names none of current, no_request_log, reference, baseline\n");
      return 2;
    }
  }
  try {
    duelrun::bench::print_machine_line("backend_http_bench");
    std::printf("servers on CPU %d, clients on the %zu others; %.1f s per row; daemon --threads %s; SQLite WAL, "
                "synchronous NORMAL\n", server_cpu, client_cpus.size(), seconds, threads.c_str());
    std::printf("%-15s %-9s %5s %10s %9s %9s %9s %9s  %s\n", "server", "call", "conns", "calls/s", "p50 ms",
                "p99 ms", "p99.9 ms", "max ms", "");
    // All the servers are started before the first row and kept for the whole run, though just one
    // of them is under load at a time.
    std::vector<std::unique_ptr<duelrun::bench::BenchDaemon>> servers;
    for (const auto& t : targets) {
      servers.push_back(std::make_unique<duelrun::bench::BenchDaemon>(t.program, server_cpu, t.extra, SIGTERM));
    }
    int round = 0;
    // The map sorts by connections, then call name, then target, so in the median table GameOver
    // comes before login: capitals sort first.
    std::map<std::tuple<int, std::string, std::size_t>, std::vector<duelrun::bench::LoadFigures>> kept;
    for (int turn = 0; turn < rounds; ++turn) {
    for (const int connections : connection_counts) {
      for (const auto& call : calls) {
        // Servers form the innermost loop, so rows to be compared are measured close together and
        // a slow drift of the machine touches them alike.
        for (std::size_t k = 0; k < targets.size(); ++k) {
          const int port = servers[k]->port();
          // round counts rows, not rounds, which makes the device names new in each row
          // ("current-0-", "no_request_log-1-"). Players thus start without a best score, and
          // earlier rows cannot lower the share of new bests.
          const std::string tag = targets[k].name + "-" + std::to_string(round++) + "-";
          std::atomic<long> new_best{0};
          std::atomic<long> games{0};
          // Called with a connection's number to prepare it; the function it returns is the one
          // call that this connection repeats. Whatever is done outside that inner function is not
          // part of the repeated call.
          const auto figures = duelrun::bench::closed_loop(connections, seconds, client_cpus, [&](int c) -> std::function<void()> {
            // Held by shared_ptr because std::function needs a copyable callable; copies then
            // still use the same connection.
            auto caller = std::make_shared<Caller>(port);
            if (call == "login") {
              // Every repeat signs in the same device, so only the first call can create an
              // account and the rest measure a returning player.
              const std::string body = json{{"device_id", tag + std::to_string(c)}, {"create_account", true}}.dump();
              return [caller, body] { caller->post("login_with_device_id", {}, body); };
            }
            auto players = std::make_shared<std::vector<httplib::Headers>>();
            for (int p = 0; p < kPlayersPerConnection; ++p) {
              players->push_back(caller->login(tag + std::to_string(c) + "-" + std::to_string(p)));
            }
            // Seeding by connection number gives every server the same sequence of scores on that
            // connection.
            auto rng = std::make_shared<std::mt19937>(static_cast<unsigned>(c + 1));
            auto next = std::make_shared<std::size_t>(0);
            return [caller, players, rng, next, &new_best, &games] {
              const json body{{"function_name", "GameOver"},
                              {"arguments", {{"TS", std::to_string((*rng)() % 100)}}},
                              {"generate_event", true}};
              // Players take turns, so one player's games are 256 calls apart on the connection.
              const auto& who = (*players)[(*next)++ % players->size()];
              const json r = caller->post("execute_function", who, body.dump());
              // Relaxed order is enough: these are plain tallies, and no other data is published
              // through them.
              games.fetch_add(1, std::memory_order_relaxed);
              // post has removed the outer "result"; this one is inside the function's reply.
              // Because r is const, operator[] requires the keys to be present.
              if (r["result"]["NewHighScore"] == true) new_best.fetch_add(1, std::memory_order_relaxed);
            };
          });
          // The games test avoids a division by zero, and the integer division rounds down: 7 new
          // bests in 300 games print as 2%.
          const std::string note = call == "GameOver" && games > 0
                                       ? std::to_string(100 * new_best / games) + "% new best"
                                       : "";
          print_row(targets[k].name, call.c_str(), connections, figures, note);
          kept[{connections, call, k}].push_back(figures);
        }
      }
    }
    }
    if (rounds > 1) {
      std::printf("\nmedian of %d rounds\n", rounds);
      // Takes a copy, so sorting leaves the caller's values in order. The list must not be empty;
      // for an even number it picks the upper middle, the third of four.
      const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
      };
      for (const auto& [key, runs] : kept) {
        duelrun::bench::LoadFigures m;
        // Each column gets its own median, so a printed row can combine figures from different
        // rounds.
        std::vector<double> rate, p50, p99, p999, most;
        for (const auto& f : runs) {
          rate.push_back(f.calls_per_s);
          p50.push_back(f.p50_ms);
          p99.push_back(f.p99_ms);
          p999.push_back(f.p999_ms);
          most.push_back(f.max_ms);
        }
        m.calls_per_s = median(rate);
        m.p50_ms = median(p50);
        m.p99_ms = median(p99);
        m.p999_ms = median(p999);
        m.max_ms = median(most);
        print_row(targets[std::get<2>(key)].name, std::get<1>(key).c_str(), std::get<0>(key), m, "");
      }
    }
    duelrun::bench::print_machine_line("backend_http_bench");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "backend_http_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
