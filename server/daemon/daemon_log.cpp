// The log's writer: every 50 ms, or sooner when a shard fills or someone flushes, it swaps each
// shard's buffer for an empty one and writes them in one go.
#include "server/daemon/daemon_log.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace duelrun::server {
namespace {

// Moves log lines from many threads to one descriptor through sharded buffers. write() filters by
// level and repeat rate, then appends under the lock of its thread's shard; the writer thread in
// run() collects the shards through write_out() and writes with no lock held. flush() and run()
// meet through two counters under the wake mutex: the last request's number and the last number
// served. The destructor joins the writer before the final write_out(), because the output buffer
// has no lock.
constexpr std::chrono::milliseconds kFlushEvery{50};

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody reads: the lines are lost, the daemon goes on
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::optional<LogLevel> log_level_named(std::string_view name) {
  if (name == "error") return LogLevel::Error;
  if (name == "warn") return LogLevel::Warn;
  if (name == "info") return LogLevel::Info;
  if (name == "debug") return LogLevel::Debug;
  return std::nullopt;
}

// writer_ is declared last, so its thread starts once the members that run() uses exist.
DaemonLog::DaemonLog(int fd, LogLevel level, std::string prefix, std::size_t repeats_per_window,
                     std::chrono::steady_clock::duration repeat_window)
    : fd_(fd), level_(level), prefix_(std::move(prefix)), repeats_(repeats_per_window, repeat_window),
      writer_([this] { run(); }) {}

DaemonLog::~DaemonLog() {
  {
    std::lock_guard lock(wake_mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  writer_.join();
  // With the latest possible time every repeat window counts as over, so the counts still held
  // back come out too.
  write_out(std::chrono::steady_clock::time_point::max());
}

void DaemonLog::write(LogLevel level, std::string_view text) {
  if (!enabled(level)) return;
  if (level <= LogLevel::Warn) {
    std::lock_guard lock(repeats_mutex_);
    if (!repeats_.admit(text, std::chrono::steady_clock::now())) return;
  }
  Shard& shard = shards_[metrics::shard_of_this_thread()];
  bool wake = false;
  {
    std::lock_guard lock(shard.mutex);
    // The 1 is for the newline. A line that does not fit is dropped whole, not cut.
    if (shard.buffer.size() + prefix_.size() + text.size() + 1 > kCapBytes) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    const std::size_t before = shard.buffer.size();
    shard.buffer.append(prefix_).append(text).push_back('\n');
    // True just for the line that crosses 64 KiB, so a filling shard causes one wake-up, not one
    // for each line after it.
    wake = before < kWakeBytes && shard.buffer.size() >= kWakeBytes;
  }
  // Trouble is worth seeing at once; a busy shard is worth emptying before it reaches its cap.
  if (wake || level <= LogLevel::Warn) wake_.notify_one();
}

void DaemonLog::flush() {
  std::unique_lock lock(wake_mutex_);
  const std::uint64_t ticket = ++flush_requests_;
  wake_.notify_one();
  flushed_.wait(lock, [&] { return flushes_done_ >= ticket || stopping_; });
}

bool DaemonLog::write_out(std::chrono::steady_clock::time_point now) {
  out_.clear();
  std::vector<std::string> summaries;
  {
    std::lock_guard lock(repeats_mutex_);
    summaries = repeats_.summaries(now);
  }
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    if (out_.empty()) {
      // Swapping takes the first lines without a copy and leaves the shard the old output buffer's
      // capacity.
      out_.swap(shard.buffer);
    } else {
      out_.append(shard.buffer);
      shard.buffer.clear();
    }
  }
  const std::uint64_t dropped = dropped_.load(std::memory_order_relaxed);
  if (dropped != dropped_reported_) {
    out_.append(prefix_).append("the log dropped " + std::to_string(dropped - dropped_reported_) +
                                " lines while stderr was not read\n");
    dropped_reported_ = dropped;
  }
  for (const auto& summary : summaries) out_.append(prefix_).append(summary).push_back('\n');
  if (out_.empty()) return false;
  write_all(fd_, out_);
  if (out_.capacity() > 4 * kWakeBytes) std::string().swap(out_);  // a burst's buffer is not kept
  return true;
}

void DaemonLog::run() {
  std::unique_lock lock(wake_mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, kFlushEvery);
    // Read before collecting: a flush asked for during write_out() may cover lines in shards
    // already passed, so it has to wait for the next round.
    const std::uint64_t requested = flush_requests_;
    lock.unlock();
    write_out(std::chrono::steady_clock::now());
    lock.lock();
    if (requested > flushes_done_) {
      flushes_done_ = requested;
      flushed_.notify_all();
    }
  }
  flushed_.notify_all();
}

}  // namespace duelrun::server
