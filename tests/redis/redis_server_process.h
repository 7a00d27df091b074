// A redis-server of the test's own, on a unix socket in a temporary directory and with TCP
// off (`--port 0`), no persistence. It can be stopped, restarted empty, and paused.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace duelrun::redis::testing {

class RedisServerProcess {
 public:
  RedisServerProcess() {
    std::string pattern = (std::filesystem::temp_directory_path() / "duelrun-redis-XXXXXX").string();
    if (mkdtemp(pattern.data())) dir_ = pattern;
    start();
  }
  ~RedisServerProcess() {
    stop();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  RedisServerProcess(const RedisServerProcess&) = delete;
  RedisServerProcess& operator=(const RedisServerProcess&) = delete;

  // Starts the server and waits until its socket takes connections; false if it did not
  // within ten seconds.
  bool start() {
    if (pid_ > 0 || dir_.empty()) return pid_ > 0;
    std::error_code ignored;
    std::filesystem::remove(socket_path(), ignored);
    std::vector<std::string> args{DUELRUN_REDIS_SERVER_PATH, "--port", "0", "--unixsocket", socket_path(),
                                  "--unixsocketperm", "700", "--dir", dir_.string(), "--save", "",
                                  "--appendonly", "no", "--logfile", (dir_ / "redis.log").string()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test killed by its time-out takes its server along
      execv(argv[0], argv.data());
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (accepts_connections()) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Kills the server at once (as a crash would); its keys are gone.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  bool restart() {
    stop();
    return start();
  }

  // A paused server keeps its socket: connections are taken but nothing is answered.
  // Returns once the server has stopped: a signal is delivered asynchronously, and a server
  // still running on another core would answer one more command.
  void pause() {
    if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) return;
    int status = 0;
    while (waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
  }
  void resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);  // never kill(-1): that would wake every process
  }

  std::string socket_path() const { return (dir_ / "redis.sock").string(); }
  std::string url() const { return "unix:" + socket_path(); }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& dir() const { return dir_; }

  std::string log() const {
    std::ifstream file(dir_ / "redis.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  bool accepts_connections() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_path();
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
  }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

}  // namespace duelrun::redis::testing
