// A RoomClient that reaches the room service of duelrun-server over ENet (UDP).
// Its clock is the wall clock; server time is estimated from the round trips of its pings.
#pragma once

#include <string>

#include "platform/link/located_link.h"
#include "platform/room/room_client_session.h"

namespace duelrun::room {

namespace detail {
struct WallClockHolder {
  backend::SystemClock wall_clock;
};
}  // namespace detail

class EnetRoomClient final : private detail::WallClockHolder, public RoomClientSession {
 public:
  // The service at a fixed address.
  EnetRoomClient(std::string host, int port);
  // The service wherever `locate` says, asked again before every connect and reconnect.
  explicit EnetRoomClient(link::ServiceLocator locate);
};

}  // namespace duelrun::room
