// The backend served over HTTP/JSON: an httplib server with the backend routes on its own thread.
// Used by the daemon and by tests that want a real socket without spawning a process.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace httplib {
class Server;
}

namespace duelrun::backend {
class BackendCore;
}

namespace duelrun::server {

struct HttpServerOptions {
  // A keep-alive connection holds one worker for as long as it stays open, so there must be a
  // worker for every client expected to be connected at once.
  int worker_threads = 64;
  int keep_alive_seconds = 5;
};

class BackendHttpServer {
 public:
  BackendHttpServer(backend::BackendCore& core, HttpServerOptions options = {});
  ~BackendHttpServer();
  BackendHttpServer(const BackendHttpServer&) = delete;
  BackendHttpServer& operator=(const BackendHttpServer&) = delete;

  // Binds to host:port (0 picks a free port) and returns the port bound. Throws
  // std::runtime_error if the address cannot be bound.
  int bind(const std::string& host, int port);
  // Serves on a background thread until stop().
  void start();
  void stop();

 private:
  std::unique_ptr<httplib::Server> http_;
  int listen_socket_ = -1;
  std::thread thread_;
};

}  // namespace duelrun::server
