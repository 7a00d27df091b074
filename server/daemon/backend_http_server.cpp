// Setting up the httplib server: worker pool, keep-alive, TCP_NODELAY, error bodies.
// TCP_NODELAY matters most: without it each answer waits for a delayed ACK (~40 ms).
#include "server/daemon/backend_http_server.h"

#include <httplib.h>

#include <sys/socket.h>

#include <chrono>
#include <stdexcept>

#include "server/backend/wire_format.h"
#include "server/daemon/backend_routes.h"

namespace duelrun::server {

BackendHttpServer::BackendHttpServer(backend::BackendCore& core, HttpServerOptions options)
    : http_(std::make_unique<httplib::Server>()) {
  const auto threads = static_cast<std::size_t>(options.worker_threads);
  http_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  http_->set_tcp_nodelay(true);
  // httplib's default adds SO_REUSEPORT, which lets a second daemon bind the same port and take
  // half the traffic of the first. SO_REUSEADDR alone still allows a quick restart.
  http_->set_socket_options([this](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listen_socket_ = sock;
  });
  http_->set_keep_alive_max_count(100000);
  http_->set_keep_alive_timeout(options.keep_alive_seconds);
  http_->set_read_timeout(10);
  http_->set_write_timeout(10);
  http_->set_payload_max_length(64 * 1024);
  // Statuses httplib makes itself (unknown path, oversized body) still get a JSON error body.
  http_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    const auto kind = backend::error_kind_for_status(res.status);
    std::string message = res.status == 404   ? "No such endpoint"
                          : res.status == 413 ? "Request body too large"
                                              : "Request refused (HTTP " + std::to_string(res.status) + ")";
    res.set_content(backend::wire_text(backend::error_to_wire({kind, message})), "application/json");
  });
  http_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 503;
    res.set_content(
        backend::wire_text(backend::error_to_wire({backend::ErrorKind::Unavailable, "The service could not complete the request"})),
        "application/json");
  });
  add_backend_routes(*http_, core);
}

BackendHttpServer::~BackendHttpServer() { stop(); }

int BackendHttpServer::bind(const std::string& host, int port) {
  const bool bound = port == 0 ? (port = http_->bind_to_any_port(host)) > 0 : http_->bind_to_port(host, port);
  if (!bound) throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
  // Debian's build listens with a backlog of 5: a burst of new connections overflows it, and the
  // dropped handshakes stall their first request for seconds. Listening again widens it.
  if (listen_socket_ >= 0) ::listen(listen_socket_, SOMAXCONN);
  return port;
}

void BackendHttpServer::start() {
  thread_ = std::thread([this] { http_->listen_after_bind(); });
  // stop() is a no-op until the accept loop runs, so a stop right after start could be lost.
  while (!http_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void BackendHttpServer::stop() {
  if (!thread_.joinable()) return;
  http_->stop();
  thread_.join();
}

}  // namespace duelrun::server
