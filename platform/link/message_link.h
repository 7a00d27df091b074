// What a client session needs of a network: one ordered connection to a service.
// Implemented in process (in_process/local_server.h) and over ENet (enet_link.h), for rooms and chat alike.
#pragma once

#include <cstdint>
#include <vector>

namespace duelrun::link {

template <class ToServer, class ToClient>
class MessageLink {
 public:
  enum class Status { Connecting, Open, Lost };
  virtual ~MessageLink() = default;
  // Queued until the link is open; streams go unreliable, everything else reliable and ordered.
  virtual void send(const ToServer& message) = 0;
  // Pushes what send() queued onto the network now.
  virtual void flush() = 0;
  // Appends the messages that arrived since the last call, in order.
  virtual void receive(std::vector<ToClient>& out) = 0;
  virtual Status status() const = 0;
  // The client's disconnect time-out, for links whose network layer detects the loss itself.
  virtual void set_timeout(std::int32_t ms) = 0;
  // Sends what is queued, then ends the connection. Nothing arrives afterwards.
  virtual void close() = 0;
};

}  // namespace duelrun::link
