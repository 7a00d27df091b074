// A deployment on one machine, started by the test: redis-server on a unix socket, one back-end
// daemon, room daemons and chat daemons on free ports (ENet, and WebSocket on a listener of
// their own), every one sharing the directory in Redis; and duelrun-sim runs against it, as child processes whose summaries the test reads.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "redis_server_process.h"
#include "server/redis/redis_connection.h"

namespace duelrun::cluster {

using redis::testing::RedisServerProcess;

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A program run in the background by the test; its stdout and stderr go to files (a pipe
// nobody reads would stop a daemon that logs much).
class Child {
 public:
  Child(const std::string& program, std::vector<std::string> args, const std::filesystem::path& dir, const std::string& name)
      : out_(dir / (name + ".out")), err_(dir / (name + ".err")) {
    std::vector<std::string> argv_storage{program};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test killed by its time-out takes its children along
      const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Child() { kill(SIGKILL); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void kill(int sig) {
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, sig);
    if (sig == SIGKILL) wait(std::chrono::seconds(10));
  }

  // Whether the program has ended (never waits).
  bool exited() {
    if (status_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  // Waits for the program to end: its exit status (128 + signal when killed), or nothing after
  // `timeout` (it is then killed).
  std::optional<int> wait(std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        status_ = 128 + SIGKILL;
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status_;
  }

  // The first line on stdout as JSON (a daemon's ready line), or nothing if none came in time.
  std::optional<nlohmann::json> ready_line(std::chrono::seconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = read_file(out_);
      const auto newline = text.find('\n');
      if (newline != std::string::npos) {
        auto json = nlohmann::json::parse(text.substr(0, newline), nullptr, false);
        if (json.is_discarded()) return std::nullopt;
        return json;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  // Each line of stdout that is JSON (a simulated phone's summary).
  std::vector<nlohmann::json> summaries() const {
    std::vector<nlohmann::json> out;
    std::stringstream lines(read_file(out_));
    for (std::string line; std::getline(lines, line);) {
      auto json = nlohmann::json::parse(line, nullptr, false);
      if (!json.is_discarded()) out.push_back(std::move(json));
    }
    return out;
  }
  std::string log() const { return read_file(err_); }
  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct ClusterShape {
  int room_daemons = 3;
  int room_shards = 2;
  int chat_daemons = 2;
  int chat_shards = 1;
};

class Cluster {
 public:
  explicit Cluster(ClusterShape shape = {}) : shape_(shape) {
    std::string pattern = (std::filesystem::temp_directory_path() / "duelrun-cluster-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      failure_ = "no temporary directory";
      return;
    }
    dir_ = pattern;
    if (redis_.pid() <= 0) {
      failure_ = "redis-server did not start: " + redis_.log();
      return;
    }
    write_service_key();
    const std::vector<std::string> shared{"--redis", redis_.url(), "--service-key", (dir_ / "service.key").string()};

    auto backend_args = shared;
    backend_args.insert(backend_args.end(), {"--services", "backend", "--data", (dir_ / "backend").string()});
    backend_ = daemon(backend_args, "backend");
    const auto backend_ready = backend_->ready_line();
    if (!backend_ready || !backend_ready->contains("backend_port")) {
      failure_ = "the back-end did not start: " + backend_->log();
      return;
    }
    backend_port_ = (*backend_ready)["backend_port"].get<int>();
    const std::string ticket_key = (dir_ / "backend" / "ticket-signing.key").string();

    for (int i = 0; i < shape_.room_daemons; ++i) {
      auto args = shared;
      args.insert(args.end(), {"--services", "room", "--room-shards", std::to_string(shape_.room_shards), "--ticket-key",
                               ticket_key, "--backend", "http://127.0.0.1:" + std::to_string(backend_port_),
                               "--ws-port", "0"});
      if (!start(args, "room" + std::to_string(i), "room_ports", rooms_, room_ports_)) return;
    }
    for (int i = 0; i < shape_.chat_daemons; ++i) {
      auto args = shared;
      args.insert(args.end(), {"--services", "chat", "--chat-shards", std::to_string(shape_.chat_shards), "--ticket-key",
                               ticket_key, "--ws-port", "0"});
      if (!start(args, "chat" + std::to_string(i), "chat_ports", chats_, chat_ports_)) return;
    }
    // Every shard is in the directory before the test begins.
    const int expected = shape_.room_daemons * shape_.room_shards + shape_.chat_daemons * shape_.chat_shards;
    for (int i = 0; i < 200 && alive_shards() != expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (alive_shards() != expected) failure_ = "the shards did not all register in Redis";
  }

  ~Cluster() {
    rooms_.clear();
    others_.clear();
    chats_.clear();
    backend_.reset();
    std::error_code ignored;
    // DUELRUN_KEEP_CLUSTER=1 keeps the daemons' and phones' logs for a look after the run.
    if (const char* keep = std::getenv("DUELRUN_KEEP_CLUSTER"); keep && std::string(keep) == "1") {
      std::fprintf(stderr, "cluster logs kept in %s\n", dir_.c_str());
    } else if (!dir_.empty()) {
      std::filesystem::remove_all(dir_, ignored);
    }
  }

  // Another back-end, on a database of its own, with the deployment's service key; its port, or 0.
  int start_other_backend() {
    others_.push_back(daemon({"--services", "backend", "--data", (dir_ / "other-backend").string(), "--service-key",
                              (dir_ / "service.key").string()},
                             "other-backend"));
    const auto ready = others_.back()->ready_line();
    return ready && ready->contains("backend_port") ? (*ready)["backend_port"].get<int>() : 0;
  }
  // A room daemon of the deployment that hands its race records to the back-end at `backend_port`;
  // false (and failure() says why) when it did not start.
  bool add_room_daemon(int backend_port) {
    const std::string ticket_key = (dir_ / "backend" / "ticket-signing.key").string();
    const int before = alive_shards();
    if (!start({"--redis", redis_.url(), "--service-key", (dir_ / "service.key").string(), "--services", "room",
                "--ticket-key", ticket_key, "--backend", "http://127.0.0.1:" + std::to_string(backend_port)},
               "room" + std::to_string(rooms_.size()), "room_ports", rooms_, room_ports_))
      return false;
    for (int i = 0; i < 200 && alive_shards() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (alive_shards() > before) return true;
    failure_ = "the added room daemon's shard did not register in Redis";
    return false;
  }

  // Empty when every process started and registered.
  const std::string& failure() const { return failure_; }
  std::string server() const { return "127.0.0.1:" + std::to_string(backend_port_); }
  const std::filesystem::path& dir() const { return dir_; }
  RedisServerProcess& redis() { return redis_; }
  int room_daemons() const { return static_cast<int>(rooms_.size()); }
  const std::vector<int>& room_ports(int daemon) const { return room_ports_[static_cast<std::size_t>(daemon)]; }
  const std::vector<int>& chat_ports(int daemon) const { return chat_ports_[static_cast<std::size_t>(daemon)]; }
  Child& room_daemon(int daemon) { return *rooms_[static_cast<std::size_t>(daemon)]; }
  Child& chat_daemon(int daemon) { return *chats_[static_cast<std::size_t>(daemon)]; }
  int chat_daemons() const { return static_cast<int>(chats_.size()); }
  Child& backend() { return *backend_; }

  // Starts duelrun-sim against the back-end: `command` then `args`, with --server added.
  std::unique_ptr<Child> sim(const std::string& name, const std::string& command, std::vector<std::string> args) {
    args.insert(args.begin(), command);
    args.insert(args.end(), {"--server", server()});
    return std::make_unique<Child>(DUELRUN_SIM, std::move(args), dir_, name);
  }

  // A connection to the deployment's Redis, for what the test reads of the directory.
  redis::RedisConnection& directory() {
    if (!raw_) {
      redis::RedisOptions options;
      options.address = *redis::parse_redis_url(redis_.url()).address;
      options.command_timeout = std::chrono::milliseconds(2000);
      raw_ = std::make_unique<redis::RedisConnection>(options);
    }
    return *raw_;
  }

  // The room daemon of a shard address "HOST:PORT", or -1.
  int room_daemon_of(const std::string& address) const { return daemon_of(address, room_ports_); }

  // How many rooms each room daemon hosts now, by the directory's room names.
  std::vector<int> rooms_per_daemon() {
    std::vector<int> counts(room_ports_.size(), 0);
    const auto hosts = directory().command({"HVALS", "duelrun:host"});
    if (!hosts) return counts;
    for (const auto& holder : hosts->elements) {
      const auto address = shard_address(holder.text);
      if (!address) continue;
      const int d = room_daemon_of(*address);
      if (d >= 0) ++counts[static_cast<std::size_t>(d)];
    }
    return counts;
  }
  int waiting_rooms() {
    const auto n = directory().command({"HLEN", "duelrun:waiting"});
    return n ? static_cast<int>(n->integer) : -1;
  }
  // The daemon each user is connected to in a service ("room" or "chat"), by the presence in
  // the directory: user id -> daemon indices.
  std::map<std::string, std::set<int>> presence(const std::string& service) {
    std::map<std::string, std::set<int>> where;
    const std::string prefix = "duelrun:presence:" + service + ":";
    std::string cursor = "0";
    do {
      const auto page = directory().command({"SCAN", cursor, "MATCH", prefix + "*", "COUNT", "1000"});
      if (!page || page->elements.size() != 2) break;
      cursor = page->elements[0].text;
      for (const auto& key : page->elements[1].elements) {
        const auto shards = directory().command({"HKEYS", key.text});
        if (!shards) continue;
        for (const auto& id : shards->elements) {
          const auto address = shard_address(id.text);
          const int d = address ? daemon_of(*address, service == "room" ? room_ports_ : chat_ports_) : -1;
          if (d >= 0) where[key.text.substr(prefix.size())].insert(d);
        }
      }
    } while (cursor != "0");
    return where;
  }

  // The rooms that hold two players, as the players' presence names them, by room daemon.
  std::vector<int> races_per_daemon() {
    std::map<std::pair<int, std::string>, int> players;  // (daemon, room) -> players
    std::string cursor = "0";
    do {
      const auto page = directory().command({"SCAN", cursor, "MATCH", "duelrun:presence:room:*", "COUNT", "1000"});
      if (!page || page->elements.size() != 2) break;
      cursor = page->elements[0].text;
      for (const auto& key : page->elements[1].elements) {
        const auto places = directory().command({"HGETALL", key.text});
        if (!places) continue;
        for (std::size_t i = 0; i + 1 < places->elements.size(); i += 2) {
          const auto address = shard_address(places->elements[i].text);
          const std::string& room = places->elements[i + 1].text;
          const int d = address ? room_daemon_of(*address) : -1;
          if (d >= 0 && !room.empty()) ++players[{d, room}];
        }
      }
    } while (cursor != "0");
    std::vector<int> races(room_ports_.size(), 0);
    for (const auto& [where, count] : players)
      if (count == 2) ++races[static_cast<std::size_t>(where.first)];
    return races;
  }

  // The address of each alive room shard.
  std::vector<std::string> alive_room_shards() { return alive("room"); }

 private:
  // `contact`: a directory entry's address, "HOST:PORT" and maybe " ws://..." after it.
  static int daemon_of(const std::string& contact, const std::vector<std::vector<int>>& ports) {
    const std::string address = contact.substr(0, contact.find(' '));
    const auto colon = address.rfind(':');
    if (colon == std::string::npos) return -1;
    const int port = std::atoi(address.c_str() + colon + 1);
    for (std::size_t d = 0; d < ports.size(); ++d)
      for (int p : ports[d])
        if (p == port) return static_cast<int>(d);
    return -1;
  }

  // Shard ids end in "/HOST:PORT".
  static std::optional<std::string> shard_address(const std::string& id) {
    const auto slash = id.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    return id.substr(slash + 1);
  }

  std::vector<std::string> alive(const std::string& service) {
    std::vector<std::string> out;
    const auto ids = directory().command({"SMEMBERS", "duelrun:shards:" + service});
    if (!ids) return out;
    for (const auto& id : ids->elements) {
      const auto exists = directory().command({"EXISTS", "duelrun:shard:" + id.text});
      if (exists && exists->integer == 1)
        if (auto address = shard_address(id.text)) out.push_back(*address);
    }
    return out;
  }
  int alive_shards() { return static_cast<int>(alive("room").size() + alive("chat").size()); }

  // A daemon on free ports. Every phone of the run connects from 127.0.0.1: the caps per address
  // are raised to let a hundred of them in at once.
  std::unique_ptr<Child> daemon(std::vector<std::string> args, const std::string& name) {
    args.insert(args.end(), {"--listen", "127.0.0.1", "--backend-port", "0", "--room-port", "0", "--chat-port", "0",
                             "--max-connections-per-address", "4096", "--pending-per-address", "1024"});
    return std::make_unique<Child>(DUELRUN_SERVER_PATH, std::move(args), dir_, name);
  }

  bool start(const std::vector<std::string>& args, const std::string& name, const char* ports_field,
             std::vector<std::unique_ptr<Child>>& into, std::vector<std::vector<int>>& ports) {
    into.push_back(daemon(args, name));
    const auto ready = into.back()->ready_line();
    if (!ready || !ready->contains(ports_field)) {
      failure_ = name + " did not start: " + into.back()->log();
      return false;
    }
    ports.push_back((*ready)[ports_field].get<std::vector<int>>());
    return true;
  }

  void write_service_key() {
    // Any bytes serve: the key signs, it never travels.
    std::random_device entropy;
    std::string key;
    for (int i = 0; i < 32; ++i) key.push_back(static_cast<char>(entropy()));
    key.back() = 'k';  // a trailing line end would be taken off
    const auto path = dir_ / "service.key";
    std::ofstream(path, std::ios::binary) << key;
    chmod(path.c_str(), 0600);
  }

  ClusterShape shape_;
  std::vector<std::unique_ptr<Child>> others_;
  std::filesystem::path dir_;
  std::string failure_;
  RedisServerProcess redis_;
  std::unique_ptr<Child> backend_;
  int backend_port_ = 0;
  std::vector<std::unique_ptr<Child>> rooms_, chats_;
  std::vector<std::vector<int>> room_ports_, chat_ports_;
  std::unique_ptr<redis::RedisConnection> raw_;
};

}  // namespace duelrun::cluster
