// Serving the registry; the scrape renders on the I/O thread that took the request.
#include "server/daemon/metrics_endpoint.h"

#include "protocol/backend/backend_error.h"

namespace duelrun::server {

std::optional<HttpReply> answer_metrics_request(const metrics::Registry& registry, const HttpRequestView& request) {
  // Without a '?' find gives npos and substr keeps the whole target: "/metrics" and "/metrics?x=1"
  // match, "/metrics/" does not.
  if (request.target.substr(0, request.target.find('?')) != kMetricsPath) return std::nullopt;
  // Nothing rather than a 405, which leaves the answer to the caller; metrics_only_handler turns
  // it into a 404.
  if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
  return HttpReply{200, std::string(metrics::kContentType), registry.render()};
}

HttpHandler metrics_only_handler(const metrics::Registry& registry) {
  // The handler keeps a reference, so the registry must outlive it.
  return [&registry](const HttpRequestView& request) {
    if (auto reply = answer_metrics_request(registry, request)) return *reply;
    return error_reply({backend::ErrorKind::NotFound, "No such endpoint"});
  };
}

}  // namespace duelrun::server
