// The clock the services and their clients share: wall clock in the daemon, a hand-driven
// clock in tests and the harness. Ticket expiry, the match-report window and the connection
// time-outs of both sides read time only through this.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace duelrun {

class SharedClock {
 public:
  virtual ~SharedClock() = default;
  // Milliseconds since the Unix epoch.
  virtual std::int64_t now_ms() const = 0;
};

class SystemClock final : public SharedClock {
 public:
  std::int64_t now_ms() const override;
};

// Starts at a fixed, realistic date so that tickets and stored times look like real ones.
class ManualClock final : public SharedClock {
 public:
  explicit ManualClock(std::int64_t start_ms = 1'750'000'000'000) : now_(start_ms) {}
  std::int64_t now_ms() const override { return now_.load(); }
  void advance(std::chrono::milliseconds by) { now_ += by.count(); }

 private:
  std::atomic<std::int64_t> now_;
};

}  // namespace duelrun

