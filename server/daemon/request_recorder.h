// The back-end's HTTP traffic as metrics and a request log: per answer one log line (method,
// path, status, duration, the ticket's player) and its counts by route and status, a latency
// histogram by route, and the connections open. Never a ticket, a body or a query string.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/daemon/daemon_log.h"
#include "server/daemon/http_observer.h"
#include "server/metrics/metrics.h"

namespace duelrun::server {

class RequestRecorder final : public HttpObserver {
 public:
  // `routes`: the paths counted under their own name; every other path counts as "other".
  // `identify`: the player a session ticket names, or "" when it is not valid. `log` may be null.
  RequestRecorder(metrics::Registry& registry, std::vector<std::string> routes, DaemonLog* log,
                  std::function<std::string(std::string_view ticket)> identify);

  void connection_opened() override { open_.add(1); }
  void connection_closed() override { open_.add(-1); }
  void answered(const AnsweredRequest& request) override;
  bool wants_player_id() const override { return log_ != nullptr && log_->enabled(LogLevel::Info); }
  std::string identify(std::string_view authorization) override;

  // The log line of `request`, without the log's prefix; `detail` adds the client and sizes.
  static std::string line(const AnsweredRequest& request, bool detail);

 private:
  static constexpr int kLowestStatus = 100;
  static constexpr int kStatuses = 500;  // 100 to 599; anything else counts as 599

  std::size_t route_index(std::string_view path) const;
  metrics::Counter& requests(std::size_t route, int status);
  metrics::Histogram& latency(std::size_t route);

  metrics::Registry& registry_;
  std::vector<std::string> routes_;  // the last one is "other"
  std::unordered_map<std::string_view, std::size_t> route_of_;
  DaemonLog* log_;
  std::function<std::string(std::string_view)> identify_;
  metrics::Gauge& open_;
  // Made on first use, so that /metrics lists the pairs that happened, not every pair there is.
  std::unique_ptr<std::atomic<metrics::Counter*>[]> requests_;
  std::unique_ptr<std::atomic<metrics::Histogram*>[]> latency_;
};

}  // namespace duelrun::server
