// The metrics registry: its text is what a Prometheus scraper parses, and its counts must stay
// exact however many threads count at once.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/metrics/metrics.h"

namespace duelrun::metrics {
namespace {

// Takes a Registry through registration, counting and rendering. Asking for a metric returns a
// reference that is then counted on directly, and render() or the value readers show the result.
// The first test compares the whole rendered text, the second expects an exception at registration
// for bad names, labels, kinds and bounds, and the third counts on shared references from several
// threads.
TEST(MetricsRegistry, RendersFamiliesOnceWithEscapedLabelsAndCumulativeBuckets) {
  Registry registry;
  // The line break in the help text must come out as a backslash and an n, since a real one would
  // end the HELP line early.
  registry.counter("app_requests_total", "Requests\nby route", {{"route", "/a"}, {"status", "200"}}).add(3);
  // Label order does not make another series: this is the one above.
  registry.counter("app_requests_total", "ignored", {{"status", "200"}, {"route", "/a"}}).add(2);
  // A quote, a backslash and a line break in one label value, because each needs its own escape.
  // add() without an argument counts one.
  registry.counter("app_requests_total", "ignored", {{"route", "say \"hi\"\\\n"}, {"status", "404"}}).add();
  registry.gauge("app_open", "Open now").add(-2);
  auto& latency = registry.histogram("app_seconds", "Latency", {0.001, 0.01});
  latency.observe(std::chrono::microseconds(1000));   // on a bound: counted in its bucket (le)
  latency.observe(std::chrono::microseconds(1001));   // just above it: the next one
  latency.observe(std::chrono::seconds(3));           // past every bound: +Inf only
  // Families appear in the order they were registered, not by name. Each of the three observations
  // falls in a different bucket, and the running totals print 1, 2, 3. The sum is 0.001 + 0.001001
  // + 3 = 3.002001 seconds.
  EXPECT_EQ(registry.render(),
            "# HELP app_requests_total Requests\\nby route\n"
            "# TYPE app_requests_total counter\n"
            "app_requests_total{route=\"/a\",status=\"200\"} 5\n"
            "app_requests_total{route=\"say \\\"hi\\\"\\\\\\n\",status=\"404\"} 1\n"
            "# HELP app_open Open now\n"
            "# TYPE app_open gauge\n"
            "app_open -2\n"
            "# HELP app_seconds Latency\n"
            "# TYPE app_seconds histogram\n"
            "app_seconds_bucket{le=\"0.001\"} 1\n"
            "app_seconds_bucket{le=\"0.01\"} 2\n"
            "app_seconds_bucket{le=\"+Inf\"} 3\n"
            "app_seconds_sum 3.002001\n"
            "app_seconds_count 3\n");
}

TEST(MetricsRegistry, RefusesWhatAScraperWouldReject) {
  Registry registry;
  // Registered up front so that the gauge of the same name below has something to clash with.
  registry.counter("app_total", "A counter");
  // Wrapped in lambdas so that each registration runs inside EXPECT_THROW and not while the list
  // is built. Equal neighbours such as 0.1 and 0.1 do not count as rising.
  const std::vector<std::function<void()>> bad = {
      [&] { registry.gauge("app_total", "same name, other kind"); },
      [&] { registry.counter("2app", "starts with a digit"); },
      [&] { registry.counter("app-total", "a dash"); },
      [&] { registry.counter("app_x", "bad label", {{"a-b", "1"}}); },
      [&] { registry.counter("app_y", "reserved label", {{"__name", "1"}}); },
      [&] { registry.histogram("app_z", "le is the histogram's", latency_bounds(), {{"le", "1"}}); },
      [&] { registry.histogram("app_w", "bounds must rise", {0.1, 0.1}); },
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_THROW(bad[i](), std::invalid_argument);
  }
}

TEST(MetricsRegistry, CountsFromManyThreadsAddUpExactly) {
  Registry registry;
  // The references are taken before the threads start, so the threads contend on counting and not
  // on registration.
  auto& counter = registry.counter("app_total", "Counted");
  auto& gauge = registry.gauge("app_open", "Open");
  auto& histogram = registry.histogram("app_seconds", "Latency", latency_bounds());
  constexpr int kThreads = 16;
  constexpr int kEach = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        counter.add();
        gauge.add(1);
        histogram.observe(std::chrono::microseconds(100));
        gauge.add(-1);
      }
      gauge.add(1);  // each thread leaves one open
    });
  }
  // Totals are read after the joins, since a running thread could still change them.
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter.value(), std::uint64_t{kThreads} * kEach);
  // The paired +1 and -1 cancel out, which leaves the one each thread adds at its end: 16.
  EXPECT_EQ(gauge.value(), kThreads);
  const auto snap = histogram.snapshot();
  EXPECT_EQ(snap.count, std::uint64_t{kThreads} * kEach);
  // 320000 observations of 100 microseconds make 32 seconds. The tolerance is a hundredth of one
  // observation, so a single lost one shows.
  EXPECT_NEAR(snap.sum_seconds, kThreads * kEach * 100e-6, 1e-6);
}

}  // namespace
}  // namespace duelrun::metrics
