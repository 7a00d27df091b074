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

// "HOST:PORT" or "[V6]:PORT" split into host and port (0 to 65535); nothing if malformed.
std::optional<std::pair<std::string, int>> split_host_port(std::string_view text);

}  // namespace duelrun::server
