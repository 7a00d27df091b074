// A closed-loop load: N callers, each on a connection of its own, calling back to back; every
// call's time is kept, so that the tail reads off beside the rate. The callers run on the CPUs
// given (within the process's affinity mask), away from the server under test.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace duelrun::bench {

struct LoadFigures {
  long calls = 0;
  double calls_per_s = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  double p999_ms = 0;
  double max_ms = 0;
};

inline double quantile_ms(const std::vector<std::int64_t>& sorted_ns, double q) {
  if (sorted_ns.empty()) return 0;
  const auto at = std::min(sorted_ns.size() - 1, static_cast<std::size_t>(q * static_cast<double>(sorted_ns.size())));
  return static_cast<double>(sorted_ns[at]) / 1e6;
}

// `setup(i)` runs on caller i's thread before the clock starts and returns its call. The figures
// cover `seconds` after a warm-up of `warmup` seconds. Throws when a caller failed.
inline LoadFigures closed_loop(int callers, double seconds, const std::vector<int>& cpus,
                               const std::function<std::function<void()>(int)>& setup, double warmup = 0.5) {
  using Clock = std::chrono::steady_clock;
  std::atomic<int> ready{0};
  std::atomic<int> phase{0};  // 0 warm-up, 1 measured, 2 stop
  std::atomic<bool> failed{false};
  std::string failure;
  std::vector<std::vector<std::int64_t>> samples(static_cast<std::size_t>(callers));
  std::vector<std::thread> threads;
  for (int t = 0; t < callers; ++t) {
    threads.emplace_back([&, t] {
      if (!cpus.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int c : cpus) CPU_SET(c, &set);
        pthread_setaffinity_np(pthread_self(), sizeof set, &set);
      }
      auto& mine = samples[static_cast<std::size_t>(t)];
      mine.reserve(1 << 16);
      try {
        auto call = setup(t);
        ++ready;
        while (phase.load(std::memory_order_relaxed) < 2) {
          const auto start = Clock::now();
          call();
          if (phase.load(std::memory_order_relaxed) == 1) {
            mine.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
          }
        }
      } catch (const std::exception& e) {
        if (!failed.exchange(true)) failure = e.what();
        ++ready;
      }
    });
  }
  while (ready < callers) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::duration<double>(warmup));
  phase = 1;
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  phase = 2;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& t : threads) t.join();
  if (failed) throw std::runtime_error(failure);
  std::vector<std::int64_t> all;
  for (const auto& s : samples) all.insert(all.end(), s.begin(), s.end());
  std::sort(all.begin(), all.end());
  LoadFigures f;
  f.calls = static_cast<long>(all.size());
  f.calls_per_s = static_cast<double>(all.size()) / elapsed;
  f.p50_ms = quantile_ms(all, 0.5);
  f.p99_ms = quantile_ms(all, 0.99);
  f.p999_ms = quantile_ms(all, 0.999);
  f.max_ms = all.empty() ? 0 : static_cast<double>(all.back()) / 1e6;
  return f;
}

}  // namespace duelrun::bench
