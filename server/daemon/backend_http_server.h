// The backend served over HTTP/JSON on a few I/O threads, with the backend routes.
// Used by the daemon, the desktop's embedded default and tests that want a real socket without
// spawning a process.
//
// No connection holds a thread: every connection is a handful of asynchronous operations, so a
// client that is idle, slow or hostile costs a socket and a few hundred bytes. Every phase of a
// connection has a deadline, every part of a request a size cap, and every address a cap on
// its connections; a client past any of them is answered (431, 413) or dropped, and nobody else
// notices.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/daemon/admission_policy.h"
#include "server/daemon/backend_routes.h"
#include "server/daemon/websocket_upgrade.h"

namespace duelrun::backend {
class BackendCore;
}

namespace duelrun::server {

class HttpObserver;

struct HttpServerOptions {
  HttpServerOptions() = default;
  HttpServerOptions(int threads, int keep_alive) : worker_threads(threads), keep_alive_seconds(keep_alive) {}

  // Threads that read, parse and answer every connection; the core's calls run on them too.
  int worker_threads = 2;
  // How long a connection may sit between requests before it is closed.
  int keep_alive_seconds = 5;
  // From a request's first byte to the end of its headers, and from there to the end of its
  // body. A client that has not sent them whole by then is dropped, however steadily it trickles.
  std::chrono::milliseconds header_timeout{10'000};
  std::chrono::milliseconds body_timeout{10'000};
  // For the whole of an answer to leave, against clients that do not read.
  std::chrono::milliseconds write_timeout{10'000};
  // Past these a request is answered 431 (headers) or 413 (body), both kind TooLarge.
  std::size_t max_header_fields = 100;
  std::size_t max_header_bytes = 16 * 1024;
  std::size_t max_body_bytes = 64 * 1024;
  // Connections from one address past this are closed as soon as they are accepted.
  int max_connections_per_address = 128;
  // Where the server reports trouble of its own (out of file descriptors); nothing if empty.
  std::function<void(std::string_view)> log;
  // Told of every connection and answer (request log, metrics); not owned, may be null.
  HttpObserver* observer = nullptr;
  // SO_REUSEPORT: several processes listen on one port and the kernel shares the connections out.
  bool reuse_port = false;
  // For WebSocket upgrades (serve_websocket): whose X-Forwarded-For is believed, which browser
  // origins may upgrade. Trusted proxies are also exempt from max_connections_per_address.
  AdmissionPolicy admission;
};

// Answers one parsed request; called on the I/O threads, must not throw.
using HttpHandler = std::function<HttpReply(const HttpRequestView&)>;

// One request read from `bytes` as a connection reads it (the parser and the limits of
// `options`) and answered by `handler`, or the 400, 413 or 431 a connection would answer.
// Nothing when the bytes end before the request does. For fuzzing what a socket would be sent.
std::optional<HttpReply> answer_request_bytes(std::string_view bytes, const HttpServerOptions& options,
                                              const HttpHandler& handler);

class BackendHttpServer {
 public:
  BackendHttpServer(backend::BackendCore& core, HttpServerOptions options = {});
  // Serves `handler`'s answers instead of the core's routes.
  BackendHttpServer(HttpHandler handler, HttpServerOptions options);
  ~BackendHttpServer();
  BackendHttpServer(const BackendHttpServer&) = delete;
  BackendHttpServer& operator=(const BackendHttpServer&) = delete;

  // Binds to host:port (0 picks a free port) and returns the port bound. Throws
  // std::runtime_error if the address cannot be bound.
  int bind(const std::string& host, int port);
  // Hands WebSocket upgrades of `path` to `acceptor` (before start()): a GET with "Upgrade:
  // websocket" whose Origin the admission policy allows. Other upgrades are answered 404 (no such
  // path), 403 (Origin), 400 (no upgrade a WebSocket can take) or 503 (draining); the acceptor is
  // never told of them.
  void serve_websocket(std::string path, WebSocketAcceptor acceptor);
  // Serves on the worker threads until stop().
  void start();
  // Stops accepting (new connections are refused) and closes idle connections; the requests in
  // flight are answered, with "Connection: close", and their connections closed. Returns once
  // none is left or at `deadline`, with the number of connections still open then.
  int drain(std::chrono::steady_clock::time_point deadline);
  // Stops accepting and drops every connection; a call of the core in progress finishes first.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace duelrun::server
