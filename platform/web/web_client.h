// The game's web request client: HEAD and GET with time-outs, asynchronous, answers
// delivered only from pump() on the thread that pumps (the game's main loop).
// The connectivity probes are its only users; they never know which client they have.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace duelrun::web {

enum class Method { Head, Get };

struct Request {
  Method method = Method::Get;
  std::string url;
  // Zero: no time-out of the request's own (the transport's connect time-out still applies).
  std::chrono::milliseconds timeout{0};
};

struct Response {
  // True when no HTTP answer arrived at all (refused, unreachable, timed out, cancelled by the
  // transport); then `status` is 0 and `error` says why.
  bool transport_error = false;
  std::string error;
  int status = 0;  // the final status, after redirects
  std::string body;
  bool error_status() const { return status >= 400; }
};

using RequestId = std::uint64_t;
using OnResponse = std::function<void(const Response&)>;

// Contract shared by every implementation:
//  - send() returns at once with a non-zero id; `done` runs exactly once, later, from inside
//    pump(), unless the request was cancelled first. It never runs inside send().
//  - cancel() releases a request: its answer is dropped and `done` never runs. Cancelling an
//    unknown or finished id does nothing.
//  - Destroying the client drops every answer not yet delivered.
class WebClient {
 public:
  virtual ~WebClient() = default;
  virtual RequestId send(Request request, OnResponse done) = 0;
  virtual void cancel(RequestId id) = 0;
  virtual void pump() = 0;
};

// The back-end daemon's health endpoint on its default port: a machine with no internet but
// a running service counts as connected.
inline constexpr const char* kDefaultProbeUrl = "http://127.0.0.1:17840/health";

// The web settings a phone runs with; provided next to the client (App::services()).
struct WebSettings {
  std::string probe_url = kDefaultProbeUrl;
};

}  // namespace duelrun::web
