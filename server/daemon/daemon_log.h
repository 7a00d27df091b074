// The daemon's log: leveled lines on a descriptor (stderr), written by a thread of its own.
// A caller only appends its line to a buffer of its thread's shard, so that a request's line never
// waits on the terminal or the journal, and a slow reader of stderr never slows a request.
//
// Lines of one thread keep their order; lines of different threads written within one flush
// may interleave in another order than they were made. A shard that holds more than its cap
// (stderr not read) drops further lines and the log says how many, once it can write again.
// Warnings and errors of one kind are written at a bounded rate (RepeatLimiter): a store at its
// connection limit makes a few lines and a count, not one line per failed call.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "server/daemon/repeat_limiter.h"
#include "server/metrics/metrics.h"

namespace duelrun::server {

enum class LogLevel { Error, Warn, Info, Debug };

// "error", "warn", "info" or "debug"; nothing for any other text.
std::optional<LogLevel> log_level_named(std::string_view name);

class DaemonLog {
 public:
  // Lines go to `fd` (not owned), each after `prefix`; lines above `level` are dropped. Of
  // warnings and errors of one kind, `repeats_per_window` lines in each `repeat_window`.
  DaemonLog(int fd, LogLevel level, std::string prefix, std::size_t repeats_per_window = 5,
            std::chrono::steady_clock::duration repeat_window = std::chrono::seconds(10));
  ~DaemonLog();  // writes what is buffered
  DaemonLog(const DaemonLog&) = delete;
  DaemonLog& operator=(const DaemonLog&) = delete;

  bool enabled(LogLevel level) const { return level <= level_; }
  // Appends one line (without its newline) if `level` is enabled. Never blocks on the descriptor.
  void write(LogLevel level, std::string_view text);
  // Returns once every line written before the call is on the descriptor.
  void flush();

  std::uint64_t dropped_lines() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  static constexpr std::size_t kWakeBytes = 64 * 1024;
  static constexpr std::size_t kCapBytes = 4 * 1024 * 1024;
  struct alignas(64) Shard {
    std::mutex mutex;
    std::string buffer;
  };

  void run();
  // Takes every shard's lines and writes them, with the counts of repeats left out of windows
  // over by `now`; returns whether there were any.
  bool write_out(std::chrono::steady_clock::time_point now);

  const int fd_;
  const LogLevel level_;
  const std::string prefix_;
  std::array<Shard, metrics::kShards> shards_;
  std::atomic<std::uint64_t> dropped_{0};
  std::mutex repeats_mutex_;
  RepeatLimiter repeats_;  // under repeats_mutex_
  std::uint64_t dropped_reported_ = 0;  // the writer's
  std::string out_;                     // the writer's
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  std::condition_variable flushed_;
  std::uint64_t flush_requests_ = 0;  // under wake_mutex_
  std::uint64_t flushes_done_ = 0;    // under wake_mutex_
  bool stopping_ = false;             // under wake_mutex_
  std::thread writer_;
};

}  // namespace duelrun::server
