// A process's counters, gauges and histograms, and their rendering in the Prometheus text format.
// Services register what they count once, at start-up, and keep the references they get back:
// counting is then a relaxed atomic add on the calling thread's own shard, never a lock.
//
// Values are split over kShards cache lines and summed only when rendered, so that threads on
// different cores counting the same thing never pull one line back and forth. A registry knows
// nothing of HTTP: whoever serves /metrics asks it for render().
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace duelrun::metrics {

inline constexpr std::size_t kShards = 8;

// The shard of the calling thread. Threads spread over the shards; two that share one only share
// a cache line, never a wrong count.
std::size_t shard_of_this_thread();

using Labels = std::vector<std::pair<std::string, std::string>>;

// A count that only rises.
class Counter {
 public:
  void add(std::uint64_t n = 1) { cells_[shard_of_this_thread()].value.fetch_add(n, std::memory_order_relaxed); }
  std::uint64_t value() const;

 private:
  struct alignas(64) Cell {
    std::atomic<std::uint64_t> value{0};
  };
  std::array<Cell, kShards> cells_;
};

// A level that rises and falls (open connections). add() from any thread; set() only by a gauge's
// one owner, which publishes a level it keeps itself (rooms of a core).
class Gauge {
 public:
  void add(std::int64_t n) { cells_[shard_of_this_thread()].value.fetch_add(n, std::memory_order_relaxed); }
  void set(std::int64_t v);
  std::int64_t value() const;

 private:
  struct alignas(64) Cell {
    std::atomic<std::int64_t> value{0};
  };
  std::array<Cell, kShards> cells_;
};

// Durations in buckets of upper bounds (seconds), with their sum and count.
class Histogram {
 public:
  // `bounds` rise strictly; at most 23 of them. Throws std::invalid_argument otherwise.
  explicit Histogram(std::vector<double> bounds);
  void observe(std::chrono::nanoseconds duration);

  struct Snapshot {
    std::vector<std::uint64_t> cumulative;  // one per bound, then +Inf
    double sum_seconds = 0;
    std::uint64_t count = 0;
  };
  Snapshot snapshot() const;
  const std::vector<double>& bounds() const { return bounds_; }

 private:
  static constexpr std::size_t kMaxBuckets = 24;  // bounds and +Inf
  struct alignas(64) Shard {
    std::array<std::atomic<std::uint64_t>, kMaxBuckets> counts{};  // bucket by bucket, not cumulative
    std::atomic<std::uint64_t> sum_ns{0};
  };
  std::vector<double> bounds_;
  std::vector<std::int64_t> bounds_ns_;
  std::array<Shard, kShards> shards_;
};

// Bounds for request and storage times: 50 µs to 10 s.
std::vector<double> latency_bounds();

class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // The series `name` with `labels`, made on first use; the same name and labels give the same
  // object. A name used before with another kind, or a name or label that Prometheus would not
  // accept, throws std::invalid_argument. References stay valid for the registry's life.
  Counter& counter(std::string_view name, std::string_view help, Labels labels = {});
  Gauge& gauge(std::string_view name, std::string_view help, Labels labels = {});
  Histogram& histogram(std::string_view name, std::string_view help, std::vector<double> bounds, Labels labels = {});

  // Every series, families in the order they were first registered, series in theirs.
  std::string render() const;

 private:
  enum class Kind { Counter, Gauge, Histogram };
  struct Series {
    Labels labels;
    std::unique_ptr<Counter> counter;
    std::unique_ptr<Gauge> gauge;
    std::unique_ptr<Histogram> histogram;
  };
  struct Family {
    std::string name;
    std::string help;
    Kind kind;
    std::vector<std::unique_ptr<Series>> series;
  };
  Series& series(std::string_view name, std::string_view help, Kind kind, Labels labels);

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Family>> families_;
};

// The Content-Type of render()'s text.
inline constexpr std::string_view kContentType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace duelrun::metrics
