// A ChatClient that reaches the chat service of duelrun-server over WebSocket (TCP, or TLS for
// wss://). Each connect opens a fresh WebSocket link.
#pragma once

#include <string>

#include "platform/chat/chat_client_session.h"
#include "platform/link/located_link.h"
#include "platform/link/websocket_connection.h"

namespace duelrun::chat {

namespace detail {
struct WebSocketClockHolder {
  SystemClock wall_clock;
};
}  // namespace detail

class WebSocketChatClient final : private detail::WebSocketClockHolder, public ChatClientSession {
 public:
  // The service at a fixed URL (ws://HOST:PORT/ws/chat/0).
  WebSocketChatClient(std::string url, link::WebSocketLinkOptions options = {});
  // The service wherever `locate` says (its ServiceAddress::url), asked again before every connect.
  WebSocketChatClient(link::ServiceLocator locate, link::WebSocketLinkOptions options = {});
};

}  // namespace duelrun::chat
