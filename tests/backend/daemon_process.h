// Starting the built duelrun-server as a child process in tests, reading its port line,
// signalling it and collecting its exit status and output.
#pragma once

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace duelrun::backend::testing {

class DaemonProcess {
 public:
  // Starts the daemon with `args` (program name excluded). Services whose port the
  // test does not name get a free one, so that tests running side by side never meet.
  explicit DaemonProcess(std::vector<std::string> args) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv_storage{DUELRUN_SERVER_PATH};
    if (!args.empty() && args.front() != "--help")
      for (const char* option : {"--backend-port", "--room-port", "--chat-port"})
        if (std::find(args.begin(), args.end(), option) == args.end()) argv_storage.insert(argv_storage.end(), {option, "0"});
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test killed by its time-out takes its daemon along
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~DaemonProcess() {
    if (running()) {
      ::kill(pid_, SIGKILL);
      wait_for_exit();
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  // The JSON line the daemon prints once it listens, or nothing if it exits or stays silent.
  std::optional<nlohmann::json> ready_line(std::chrono::seconds timeout = std::chrono::seconds(20)) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(out_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return nlohmann::json::parse(line, nullptr, false);
      line.push_back(c);
    }
    return std::nullopt;
  }

  int port() {
    if (!port_) {
      auto line = ready_line();
      port_ = line && line->contains("backend_port") ? (*line)["backend_port"].get<int>() : -1;
    }
    return *port_;
  }

  void signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);  // never kill(-1): that would signal every process
  }
  pid_t pid() const { return pid_; }

  // The exit code, or 128 + signal number when killed.
  int wait_for_exit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The exit code if the daemon ends within `timeout`; nothing (and it runs on) otherwise.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

  // Everything left on the child's stdout / stderr (call after it exited).
  std::string rest_of_stdout() { return drain(out_); }
  std::string all_stderr() { return drain(err_); }

 private:
  bool running() const { return pid_ > 0 && !exited_; }
  static std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool exited_ = false;
  std::optional<int> port_;
};

}  // namespace duelrun::backend::testing
