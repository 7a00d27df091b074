// Timing storage transactions; a transaction that throws is timed as well as one that commits.
#include "server/daemon/timed_storage.h"

#include <chrono>

namespace duelrun::server {
namespace {

// Records the time from its construction to its destruction, so leaving the scope is what reports
// it, by return or by exception.
class Timer {
 public:
  explicit Timer(metrics::Histogram& into) : into_(into), start_(std::chrono::steady_clock::now()) {}
  ~Timer() { into_.observe(std::chrono::steady_clock::now() - start_); }
  // A copy would record the same transaction a second time.
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

 private:
  metrics::Histogram& into_;
  std::chrono::steady_clock::time_point start_;
};

constexpr const char* kName = "duelrun_storage_transaction_seconds";
constexpr const char* kHelp = "Time spent in storage transactions, by kind";

}  // namespace

// Both histograms share one name and differ in the kind label. They are fetched once here, so a
// transaction needs no registry lookup.
TimedStorage::TimedStorage(backend::Storage& inner, metrics::Registry& registry)
    : inner_(inner),
      reads_(registry.histogram(kName, kHelp, metrics::latency_bounds(), {{"kind", "read"}})),
      writes_(registry.histogram(kName, kHelp, metrics::latency_bounds(), {{"kind", "write"}})) {}

void TimedStorage::read(const std::function<void(backend::StorageTransaction&)>& body) {
  // Declared before the call, so it is destroyed after the inner transaction has ended.
  const Timer timer(reads_);
  inner_.read(body);
}

void TimedStorage::write(const std::function<bool(backend::StorageTransaction&)>& body) {
  const Timer timer(writes_);
  inner_.write(body);
}

}  // namespace duelrun::server
