// GET /metrics: a registry in the Prometheus text format, on the back-end's port or a listener
// of its own (--metrics-listen) that serves nothing else.
#pragma once

#include <optional>
#include <string_view>

#include "server/daemon/backend_http_server.h"
#include "server/metrics/metrics.h"

namespace duelrun::server {

inline constexpr std::string_view kMetricsPath = "/metrics";

// The registry's text for GET or HEAD /metrics (any query); nothing for any other request.
std::optional<HttpReply> answer_metrics_request(const metrics::Registry& registry, const HttpRequestView& request);

// /metrics, and 404 NotFound for everything else.
HttpHandler metrics_only_handler(const metrics::Registry& registry);

}  // namespace duelrun::server
