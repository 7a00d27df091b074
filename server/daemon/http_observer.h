// What the HTTP server tells whoever watches it: connections opened and closed, and every answer,
// from the I/O threads. Implementations must be quick and must never block.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace duelrun::server {

struct AnsweredRequest {
  std::string_view method;  // empty for a request refused before its request line was read
  std::string_view path;    // without the query
  int status = 0;
  // From the request's first byte to its answer being ready to send.
  std::chrono::nanoseconds duration{0};
  std::string_view player_id;  // the valid ticket's player; empty when there is none
  std::string_view client_address;
  std::size_t body_bytes = 0;
  std::size_t answer_bytes = 0;
};

class HttpObserver {
 public:
  virtual ~HttpObserver() = default;
  virtual void connection_opened() = 0;
  virtual void connection_closed() = 0;
  virtual void answered(const AnsweredRequest& request) = 0;
  // Whether answered() wants the player id; if so the server asks identify() once for each
  // distinct Authorization header a connection sends (a connection sends the same one over and
  // over). Returns the player of a valid ticket, or an empty string.
  virtual bool wants_player_id() const = 0;
  virtual std::string identify(std::string_view authorization) = 0;
};

}  // namespace duelrun::server
