// The WebSocket room client: a session that opens a fresh WebSocket link on every connect,
// reconnect and redirect. A redirect names the shard's WebSocket endpoint, a path on the origin
// of the link that got it or an absolute URL.
#include "platform/room/websocket_room_client.h"

#include <memory>
#include <string>

#include "platform/link/websocket_link.h"
#include "platform/room/room_protocol.h"

namespace duelrun::room {

namespace {

using Link = link::WebSocketLink<RoomProtocol>;

// The URL a redirect to `address` names, against the last URL connected to; empty: none.
std::string redirect_url(const std::string& address, const std::string& last) {
  if (address.empty()) return {};
  const auto base = link::parse_websocket_url(last);
  if (!base) return link::resolve_websocket_endpoint(address, "");
  const std::string origin = (base->tls ? "https://" : "http://") +
                             (base->host.find(':') != std::string::npos ? "[" + base->host + "]" : base->host) + ":" +
                             std::to_string(base->port);
  return link::resolve_websocket_endpoint(address, origin);
}

}  // namespace

WebSocketRoomClient::WebSocketRoomClient(std::string url, link::WebSocketLinkOptions options)
    : RoomClientSession(wall_clock,
                        [url = std::move(url), options](std::int32_t timeout_ms,
                                                        const std::string& address) -> std::unique_ptr<RoomLink> {
                          const auto shard = redirect_url(address, url);
                          return std::make_unique<Link>(shard.empty() ? url : shard, timeout_ms, options);
                        }) {}

WebSocketRoomClient::WebSocketRoomClient(link::ServiceLocator locate, link::WebSocketLinkOptions options)
    : RoomClientSession(
          wall_clock,
          [locate = std::move(locate), options, last = std::make_shared<std::string>()](
              std::int32_t timeout_ms, const std::string& address) -> std::unique_ptr<RoomLink> {
            // A redirect names its shard itself; every other connection asks first.
            if (const auto shard = redirect_url(address, *last); !shard.empty())
              return std::make_unique<Link>(shard, timeout_ms, options);
            return std::make_unique<link::LocatedLink<ClientMessage, ServerMessage>>(
                locate,
                [options, last](const link::ServiceAddress& where, std::int32_t timeout) {
                  *last = where.url;
                  return std::make_unique<Link>(where.url, timeout, options);
                },
                timeout_ms);
          }) {}

}  // namespace duelrun::room
