// A duelrun-server started for one benchmark: its own data directory, free ports, the back-end's
// port read off its start-up line, its log in a file of that directory, stopped (and its
// directory removed) with the benchmark.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

namespace duelrun::bench {

class BenchDaemon {
 public:
  // cpu >= 0 pins the daemon to that CPU; `extra` follows the port options; `stop` is the
  // signal that ends it, also sent if the benchmark itself dies.
  BenchDaemon(const std::string& program, int cpu, const std::vector<std::string>& extra, int stop) : stop_(stop) {
    std::string pattern = (std::filesystem::temp_directory_path() / "duelrun-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    std::vector<std::string> args = {program, "--data", (dir_ / "data").string(), "--backend-port", "0",
                                     "--room-port", "0", "--chat-port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
      }
      prctl(PR_SET_PDEATHSIG, stop);  // never outlive a benchmark that crashed
      dup2(out[1], STDOUT_FILENO);
      // Its log goes to a file, as to a journal: written, but never onto the benchmark's terminal.
      const int log = open((dir_ / "stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (log >= 0) dup2(log, STDERR_FILENO);
      close(out[0]);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(out[0]);
    const auto ready = nlohmann::json::parse(line, nullptr, false);
    if (!ready.contains("backend_port")) throw std::runtime_error(program + " did not start");
    port_ = ready["backend_port"].get<int>();
  }
  ~BenchDaemon() {
    kill(pid_, stop_);
    waitpid(pid_, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  BenchDaemon(const BenchDaemon&) = delete;
  BenchDaemon& operator=(const BenchDaemon&) = delete;

  int port() const { return port_; }
  // A memory figure of /proc/PID/status ("VmRSS", "VmHWM") in MiB, or -1.
  double memory(const char* field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
      if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return -1;
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  int stop_;
};

}  // namespace duelrun::bench
