// A storage that times every transaction of the one it wraps, for the daemon's metrics.
#pragma once

#include "server/backend/storage.h"
#include "server/metrics/metrics.h"

namespace duelrun::server {

class TimedStorage final : public backend::Storage {
 public:
  // `inner` is not owned. Transactions are timed whole, the wait for the write lock included.
  TimedStorage(backend::Storage& inner, metrics::Registry& registry);

  void read(const std::function<void(backend::StorageTransaction&)>& body) override;
  void write(const std::function<bool(backend::StorageTransaction&)>& body) override;

 private:
  backend::Storage& inner_;
  metrics::Histogram& reads_;
  metrics::Histogram& writes_;
};

}  // namespace duelrun::server
