// A RoomClient that reaches the room service of duelrun-server over ENet (UDP).
// Its clock is the wall clock; server time is estimated from the round trips of its pings.
#pragma once

#include <optional>
#include <string>

#include "platform/link/located_link.h"
#include "platform/room/room_client_session.h"
#include "protocol/host_port.h"

namespace duelrun::room {

// Where a redirect's shard address ("host:port", "[v6]:port") sends the ENet link: the host
// without brackets. Nothing for an address with no port, where the service's own address
// applies; port 0 for one that cannot be read, so that the link fails like an unreachable host.
std::optional<HostPort> redirect_target(const std::string& address);

namespace detail {
struct WallClockHolder {
  SystemClock wall_clock;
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
