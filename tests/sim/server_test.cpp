// duelrun-sim against a running duelrun-server known only by its back-end's address. The
// daemons listen on free ports, so nothing but the back-end can tell the phones where the room
// and chat services are. A run that cannot do what its command promises prints the summaries
// it has and exits 1, with the embedded services and with --server alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "game/scene_index.h"
#include "tests/backend/daemon_process.h"

namespace duelrun::sim {
namespace {

using backend::testing::DaemonProcess;

std::filesystem::path scratch(const std::string& name) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / ("sim_server_" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

struct SimRun {
  int status = -1;
  std::vector<nlohmann::json> summaries;
  std::string err;
};

// Runs duelrun-sim with `args`; its stderr goes to `errFile`.
SimRun sim(const std::string& args, const std::filesystem::path& errFile) {
  SimRun r;
  FILE* pipe = popen((std::string(DUELRUN_SIM) + " " + args + " 2> " + errFile.string()).c_str(), "r");
  if (!pipe) return r;
  std::string out;
  char buffer[512];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) r.summaries.push_back(nlohmann::json::parse(line, nullptr, false));
  std::stringstream err;
  err << std::ifstream(errFile).rdbuf();
  r.err = err.str();
  return r;
}

// A daemon of its own for each run, every port free; empty when it did not start.
struct Daemon {
  explicit Daemon(const std::filesystem::path& dir, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--data", (dir / "daemon").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    process = std::make_unique<DaemonProcess>(args);
    if (const auto line = process->ready_line(); line && line->contains("backend_port"))
      server = "127.0.0.1:" + std::to_string((*line)["backend_port"].get<int>());
  }
  std::unique_ptr<DaemonProcess> process;
  std::string server;
};

TEST(AgainstADaemon, EveryFlowFinishesKnowingOnlyTheBackEndsAddress) {
  const auto dir = scratch("flows");
  struct Case {
    std::string name;
    std::string args;
    size_t phones;
    std::function<void(const nlohmann::json&)> check;
  };
  const std::vector<Case> cases = {
      {"race", "race --seed 2 --seconds 8", 2,
       [](const nlohmann::json& s) {
         EXPECT_TRUE(s["back_in_hub"].get<bool>());
         EXPECT_TRUE(s["result"] == "win" || s["result"] == "lose" || s["result"] == "abandon");
       }},
      {"match", "match --seed 5", 2,
       [](const nlohmann::json& s) {
         EXPECT_EQ(s["scene"], kRaceScene);
         EXPECT_EQ(s["opponent_id"].get<std::string>().size(), 16u);
       }},
      {"endless", "endless --autopilot --seconds 4", 1,
       [](const nlohmann::json& s) { EXPECT_GT(s["coins_after"].get<int>(), s["coins_before"].get<int>()); }},
      {"friends", "friends --seed 4", 2, [](const nlohmann::json& s) { EXPECT_EQ(s["friends"].size(), 1u); }},
  };
  // One daemon each, so that two commands' quick matches never meet; all at once.
  std::vector<std::unique_ptr<Daemon>> daemons;
  std::vector<std::future<SimRun>> runs;
  for (const auto& c : cases) {
    daemons.push_back(std::make_unique<Daemon>(dir / c.name));
    ASSERT_FALSE(daemons.back()->server.empty()) << c.name;
    runs.push_back(std::async(std::launch::async, sim, c.args + " --server " + daemons.back()->server, dir / (c.name + ".err")));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].args);
    const SimRun r = runs[i].get();
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.summaries.size(), cases[i].phones) << r.err;
    for (const auto& s : r.summaries) {
      SCOPED_TRACE(s.dump());
      cases[i].check(s);
    }
  }
}

// The value of one series in GET /metrics on a port of this machine; -1 when it is not there.
double metric(int port, const std::string& series) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string text;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char chunk[4096];
      for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  const auto at = text.find("\n" + series + " ");
  return at == std::string::npos ? -1 : std::stod(text.substr(at + series.size() + 2));
}

TEST(AgainstADaemon, ADrainDuringARaceLetsItEndAndBothReportsCount) {
  const auto dir = scratch("drain");
  DaemonProcess daemon({"--data", (dir / "daemon").string(), "--drain-seconds", "60"});
  const auto ready = daemon.ready_line();
  ASSERT_TRUE(ready && ready->contains("backend_port"));
  const int port = (*ready)["backend_port"].get<int>();
  auto run = std::async(std::launch::async, sim, "race --seed 3 --seconds 8 --server 127.0.0.1:" + std::to_string(port),
                        dir / "race.err");
  // Once both racers are in their room, and a moment later on their way, the stop comes.
  bool racing = false;
  for (int i = 0; i < 3000 && !racing; ++i) {
    racing = metric(port, "duelrun_room_rooms") == 1 && metric(port, R"(duelrun_room_peers{state="admitted",transport="enet"})") == 2;
    if (!racing) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(racing);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(metric(port, "duelrun_room_rooms"), 1) << "the race is under way";
  daemon.signal(SIGTERM);
  const SimRun r = run.get();
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.summaries.size(), 2u) << r.err;
  for (const auto& s : r.summaries) {
    SCOPED_TRACE(s.dump());
    EXPECT_TRUE(s["result"] == "win" || s["result"] == "lose");
    EXPECT_TRUE(s["reported"].get<bool>());
    EXPECT_GT(s["coins_after"].get<int>(), s["coins_before"].get<int>()) << "the report counted";
  }
  EXPECT_EQ(daemon.wait_for_exit(), 0);
}

TEST(ExitStatus, ARunThatFailsPrintsTheSummariesItHasAndExitsOne) {
  const auto dir = scratch("failed");
  std::ofstream(dir / "cut.txt") << "0 net off 0\n";
  const std::string cut = (dir / "cut.txt").string();
  // A back-end that names a room service nobody answers at.
  Daemon lost_rooms(dir / "lost", {"--advertise", "127.0.0.9"});
  ASSERT_FALSE(lost_rooms.server.empty());
  const struct {
    std::string args;
    size_t phones;
    std::string said;  // part of the reason on stderr
  } cases[] = {
      // Phone 0 never logs in: its network is cut from the first frame.
      {"race --script 0:" + cut, 2, "pair 0 never met in a race"},
      {"match --seconds 20 --script 0:" + cut, 2, "did not both reach the race scene"},
      {"friends --script 0:" + cut, 2, "did not both reach the hub's lobby"},
      {"challenge --script 0:" + cut, 2, "did not both reach the hub's lobby"},
      {"unlock --target 2 --seconds 5 --script " + cut, 1, "did not reach the hub"},
      {"endless --seconds 2 --script " + cut, 1, "did not reach its reward"},
      // No back-end answers there.
      {"race --server 127.0.0.1:1", 2, "pair 0 never met in a race"},
      {"unlock --target 2 --seconds 3 --server 127.0.0.1:1", 1, "did not reach the hub"},
      {"endless --server 127.0.0.1:1", 1, "could not reach its back-end and shows"},
      // The back-end answers, its room service does not.
      {"match --seconds 12 --server " + lost_rooms.server, 2, "did not both reach the race scene"},
  };
  std::vector<std::future<SimRun>> runs;
  for (size_t i = 0; i < std::size(cases); ++i)
    runs.push_back(std::async(std::launch::async, sim, cases[i].args, dir / ("case" + std::to_string(i) + ".err")));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].args);
    const SimRun r = runs[i].get();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(cases[i].said), std::string::npos) << r.err;
    ASSERT_EQ(r.summaries.size(), cases[i].phones) << r.err;
    for (const auto& s : r.summaries) EXPECT_TRUE(s.is_object() && s.contains("shown")) << s.dump();
  }
}

}  // namespace
}  // namespace duelrun::sim
