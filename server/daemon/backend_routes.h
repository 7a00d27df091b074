// The backend's HTTP routes: each call of the core as POST /backend/v1/<call>, plus /health.
// Independent of the HTTP machinery: the server hands over a parsed request and sends what
// comes back, so the mapping can be driven and tested without a socket.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace duelrun::backend {
class BackendCore;
struct BackendError;
}  // namespace duelrun::backend

namespace duelrun::server {

struct HttpReply {
  HttpReply() = default;
  HttpReply(int status_code, std::string type, std::string text)
      : status(status_code), content_type(std::move(type)), body(std::move(text)) {}
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  // Further header fields, sent as they are (the site's caching, encoding and policy).
  std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpRequestView {
  std::string_view method;  // "GET", "POST", ...
  std::string_view target;  // path, possibly with a query
  std::string_view authorization;
  std::string_view body;
  std::string_view accept_encoding;  // what the site's files may be sent compressed with
  std::string_view if_none_match;    // the ETag a browser revalidates its copy with
};

// Runs the call `request` names on `core` and returns the answer. Never throws: a failure of the
// core that is not one of its own errors answers 503 "Unavailable".
HttpReply answer_backend_request(backend::BackendCore& core, const HttpRequestView& request);

// Every path the routes answer: the health check and one per call.
std::vector<std::string> backend_route_paths();

// The JSON error body and status for `error`.
HttpReply error_reply(const backend::BackendError& error);

}  // namespace duelrun::server
