// A RoomClient that reaches the room service of duelrun-server over ENet (UDP).
// Its clock is the wall clock; server time is estimated from the round trips of its pings.
#pragma once

#include <string>

#include "platform/room/room_client_session.h"

namespace duelrun::room {

namespace detail {
struct WallClockHolder {
  backend::SystemClock wall_clock;
};
}  // namespace detail

class EnetRoomClient final : private detail::WallClockHolder, public RoomClientSession {
 public:
  EnetRoomClient(std::string host, int port);

  const std::string& host() const { return host_; }
  int port() const { return port_; }

 private:
  std::string host_;
  int port_;
};

}  // namespace duelrun::room
