// A RoomClient that reaches the room service of duelrun-server over WebSocket (TCP, or TLS for
// wss://), the transport a browser has. Its clock is the wall clock, as for the ENet client.
#pragma once

#include <string>

#include "platform/link/located_link.h"
#include "platform/link/websocket_connection.h"
#include "platform/room/room_client_session.h"

namespace duelrun::room {

namespace detail {
struct WebSocketClockHolder {
  SystemClock wall_clock;
};
}  // namespace detail

class WebSocketRoomClient final : private detail::WebSocketClockHolder, public RoomClientSession {
 public:
  // The service at a fixed URL (ws://HOST:PORT/ws/room/0).
  WebSocketRoomClient(std::string url, link::WebSocketLinkOptions options = {});
  // The service wherever `locate` says (its ServiceAddress::url), asked again before every
  // connect and reconnect.
  WebSocketRoomClient(link::ServiceLocator locate, link::WebSocketLinkOptions options = {});
};

}  // namespace duelrun::room
