// Counting and logging answers. Paths and methods come from the client: the log shows them only
// as printable text of bounded length, and the metrics only under a known route's name.
#include "server/daemon/request_recorder.h"

#include <algorithm>
#include <charconv>

#include "protocol/backend/wire_format.h"

namespace duelrun::server {
namespace {

// Longer text is cut to this length and marked with three dots, so a field takes at most 99
// characters.
constexpr std::size_t kLoggedTextMax = 96;

// Client text for a log field: no spaces, quotes, backslashes or control bytes, and not too long.
void append_field(std::string& out, std::string_view text) {
  // A dash keeps the key=value form when there is no value.
  if (text.empty()) {
    out += '-';
    return;
  }
  for (std::size_t i = 0; i < std::min(text.size(), kLoggedTextMax); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // One character out for each byte in: "a b" becomes "a?b", so client text cannot start a new
    // field or a new line.
    out += (c > 0x20 && c < 0x7f && c != '"' && c != '\\') ? static_cast<char>(c) : '?';
  }
  if (text.size() > kLoggedTextMax) out += "...";
}

template <class Int>
void append_integer(std::string& out, Int value) {
  // Enough for any 64-bit integer, whose longest form is 20 characters, sign included.
  char text[24];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  out.append(text, ec == std::errc() ? end : text);
}

}  // namespace

RequestRecorder::RequestRecorder(metrics::Registry& registry, std::vector<std::string> routes, DaemonLog* log,
                                 std::function<std::string(std::string_view)> identify)
    : registry_(registry),
      routes_(std::move(routes)),
      log_(log),
      identify_(std::move(identify)),
      open_(registry.gauge("duelrun_http_open_connections", "HTTP connections open now")) {
  // The catch-all must be last, because route_index falls back on the last index. The loop below
  // leaves it out of the map.
  routes_.push_back("other");
  // The map's keys are views into the strings of routes_, so the vector must not change from here
  // on. A path listed twice keeps its first index.
  for (std::size_t i = 0; i + 1 < routes_.size(); ++i) route_of_.emplace(routes_[i], i);
  // One row of kStatuses slots per route. make_unique value-initializes them to null, which marks
  // a counter not fetched yet.
  requests_ = std::make_unique<std::atomic<metrics::Counter*>[]>(routes_.size() * kStatuses);
  latency_ = std::make_unique<std::atomic<metrics::Histogram*>[]>(routes_.size());
}

std::size_t RequestRecorder::route_index(std::string_view path) const {
  const auto it = route_of_.find(path);
  return it == route_of_.end() ? routes_.size() - 1 : it->second;
}

metrics::Counter& RequestRecorder::requests(std::size_t route, int status) {
  // A status below 100 counts as 100 and one above 599 as 599; without the clamp the index would
  // leave the route's row.
  status = std::clamp(status, kLowestStatus, kLowestStatus + kStatuses - 1);
  // Route 2 with status 404 uses slot 2 * 500 + 304 = 1304.
  auto& slot = requests_[route * kStatuses + static_cast<std::size_t>(status - kLowestStatus)];
  metrics::Counter* counter = slot.load(std::memory_order_acquire);
  if (counter == nullptr) {
    // Two threads may both get here: the registry hands both the same counter.
    counter = &registry_.counter("duelrun_http_requests_total", "HTTP requests answered, by route and status",
                                 {{"route", routes_[route]}, {"status", std::to_string(status)}});
    // The release store pairs with the acquire load above: a thread that sees the pointer also
    // sees the counter it points to fully made.
    slot.store(counter, std::memory_order_release);
  }
  return *counter;
}

// Works like requests, but with one slot per route, since the status plays no part in the latency.
metrics::Histogram& RequestRecorder::latency(std::size_t route) {
  auto& slot = latency_[route];
  metrics::Histogram* histogram = slot.load(std::memory_order_acquire);
  if (histogram == nullptr) {
    histogram = &registry_.histogram("duelrun_http_request_duration_seconds",
                                     "From a request's first byte to its answer, by route",
                                     metrics::latency_bounds(), {{"route", routes_[route]}});
    slot.store(histogram, std::memory_order_release);
  }
  return *histogram;
}

// Metrics count every answer, whatever the log level. The line is built only when Info is enabled,
// so a quieter log costs no formatting, and Debug adds the client and sizes.
void RequestRecorder::answered(const AnsweredRequest& request) {
  const std::size_t route = route_index(request.path);
  requests(route, request.status).add();
  latency(route).observe(request.duration);
  if (log_ != nullptr && log_->enabled(LogLevel::Info)) log_->write(LogLevel::Info, line(request, log_->enabled(LogLevel::Debug)));
}

// Strips the ticket scheme and passes the rest to the callback. Without a callback, or with
// another scheme or a header shorter than the scheme, the result is empty and no player is named.
std::string RequestRecorder::identify(std::string_view authorization) {
  const std::string_view scheme = backend::wire::kTicketScheme;
  if (!identify_ || authorization.substr(0, scheme.size()) != scheme) return {};
  return identify_(authorization.substr(scheme.size()));
}

std::string RequestRecorder::line(const AnsweredRequest& request, bool detail) {
  std::string out;
  out.reserve(160);
  out += "request method=";
  append_field(out, request.method);
  out += " path=";
  append_field(out, request.path);
  out += " status=";
  append_integer(out, request.status);
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(request.duration).count();
  out += " ms=";
  append_integer(out, us / 1000);
  out += '.';
  // Padded to three digits: 12045 us gives "12.045", and 7 us gives "0.007".
  const auto fraction = us % 1000;
  if (fraction < 100) out += '0';
  if (fraction < 10) out += '0';
  append_integer(out, fraction);
  if (!request.player_id.empty()) {
    out += " player=";
    append_field(out, request.player_id);
  }
  if (detail) {
    out += " client=";
    append_field(out, request.client_address);
    out += " in=";
    append_integer(out, request.body_bytes);
    out += " out=";
    append_integer(out, request.answer_bytes);
  }
  return out;
}

}  // namespace duelrun::server
