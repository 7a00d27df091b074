// What a benchmark states about the machine beside its figures, and the CPUs it may use: the
// process's affinity mask, so that a run under `taskset -c 0-7` keeps every thread and child it
// pins inside that set.
#pragma once

#include <sched.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace duelrun::bench {

// The CPUs this process may run on, in ascending order.
inline std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) throw std::runtime_error("sched_getaffinity failed");
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  }
  return cpus;
}

// The CPUs the process was allowed when first asked: call it before pinning any thread, so that
// later pins of the calling thread do not narrow it.
inline const std::vector<int>& start_cpus() {
  static const std::vector<int> cpus = allowed_cpus();
  return cpus;
}

// The i-th of start_cpus(), wrapping around the set.
inline int allowed_cpu(std::size_t i) { return start_cpus()[i % start_cpus().size()]; }

// The load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(in >> one >> five >> fifteen)) return "unknown";
  return one + " " + five + " " + fifteen;
}

// One line for stdout beside a table: the machine's load and the CPUs the run may use.
inline void print_machine_line(const char* bench) {
  const auto cpus = allowed_cpus();
  std::string list;
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    // Ranges of consecutive CPUs as taskset writes them.
    std::size_t j = i;
    while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
    if (!list.empty()) list += ',';
    list += std::to_string(cpus[i]);
    if (j > i) list += '-' + std::to_string(cpus[j]);
    i = j;
  }
  std::printf("%s: load average %s; %zu CPUs allowed (%s)\n", bench, load_average().c_str(), cpus.size(), list.c_str());
  std::fflush(stdout);
}

}  // namespace duelrun::bench
