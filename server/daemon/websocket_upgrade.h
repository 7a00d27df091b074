// A WebSocket upgrade request as the HTTP server hands it to the shard that serves its path: the
// socket (released from the HTTP server's threads), the request to answer with 101, and what the
// admission policy needs. The shard's thread writes the answer, so the HTTP server forgets the
// connection at once and its own caps and drain no longer apply to it.
#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

namespace duelrun::server {

// A socket descriptor closed with its holder unless released.
class OwnedSocket {
 public:
  OwnedSocket() = default;
  explicit OwnedSocket(int fd) : fd_(fd) {}
  OwnedSocket(OwnedSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedSocket& operator=(OwnedSocket&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~OwnedSocket() { reset(); }
  int release() { return std::exchange(fd_, -1); }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

struct WebSocketUpgrade {
  OwnedSocket socket;  // a connected TCP socket
  bool v6 = false;
  boost::beast::http::request<boost::beast::http::empty_body> request;
  std::string client_address;  // as the admission policy believes it
  std::chrono::steady_clock::time_point accepted;  // when the TCP connection was accepted
};

// Takes an upgrade (on any thread); the receiver answers it, or closes the socket.
using WebSocketAcceptor = std::function<void(WebSocketUpgrade)>;
// The acceptor of each path ("/ws/room/0", ...).
using WebSocketRoutes = std::map<std::string, WebSocketAcceptor, std::less<>>;

// The fixed paths of the shards' endpoints on an HTTP port.
inline std::string websocket_path(std::string_view service, std::size_t shard) {
  return "/ws/" + std::string(service) + "/" + std::to_string(shard);
}

}  // namespace duelrun::server
