// Serving the registry; the scrape renders on the I/O thread that took the request.
#include "server/daemon/metrics_endpoint.h"

#include <charconv>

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

std::optional<std::pair<std::string, int>> split_host_port(std::string_view text) {
  // The last colon splits, so "[::1]:9090" gives "[::1]" and "9090".
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  if (host.front() == '[') {
    // At least three characters, so that "[]" is refused as an empty host.
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // a bare IPv6 address: which colon ends it is anyone's guess
  }
  int port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // from_chars stops at the first non-digit, so the end check refuses "80x"; it also accepts a
  // minus sign, hence the lower bound.
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() || port < 0 || port > 65535)
    return std::nullopt;
  return std::pair{std::string(host), port};
}

}  // namespace duelrun::server
