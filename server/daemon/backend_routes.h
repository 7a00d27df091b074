// The backend's HTTP routes: each call of the core as POST /backend/v1/<call>, plus /health.
// Independent of the HTTP machinery: the server hands over a parsed request and sends what
// comes back, so the mapping can be driven and tested without a socket.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace duelrun::backend {
class BackendCore;
struct BackendError;
}  // namespace duelrun::backend

namespace duelrun::server {

struct HttpReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
};

struct HttpRequestView {
  std::string_view method;  // "GET", "POST", ...
  std::string_view target;  // path, possibly with a query
  std::string_view authorization;
  std::string_view body;
};

// Runs the call `request` names on `core` and returns the answer. Never throws: a failure of the
// core that is not one of its own errors answers 503 "Unavailable".
HttpReply answer_backend_request(backend::BackendCore& core, const HttpRequestView& request);

// Every path the routes answer: the health check and one per call.
std::vector<std::string> backend_route_paths();

// The JSON error body and status for `error`.
HttpReply error_reply(const backend::BackendError& error);

}  // namespace duelrun::server
