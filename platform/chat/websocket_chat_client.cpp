// The WebSocket chat client: the chat session over the WebSocket link the room client uses too.
#include "platform/chat/websocket_chat_client.h"

#include <memory>

#include "platform/link/websocket_link.h"

namespace duelrun::chat {

// Supplies ChatClientSession with a link factory, which it calls on each connect() with the
// time-out then in force. The session keeps a reference to wall_clock, which already exists
// because its holder is the first base class.
WebSocketChatClient::WebSocketChatClient(std::string url, link::WebSocketLinkOptions options)
    : ChatClientSession(wall_clock, [url = std::move(url), options](std::int32_t timeout_ms) {
        return std::make_unique<link::WebSocketLink<ChatProtocol>>(url, timeout_ms, options);
      }) {}

WebSocketChatClient::WebSocketChatClient(link::ServiceLocator locate, link::WebSocketLinkOptions options)
    : ChatClientSession(wall_clock, [locate = std::move(locate), options](std::int32_t timeout_ms) {
        return std::make_unique<link::LocatedLink<ChatClientMessage, ChatServerMessage>>(
            locate,
            [options](const link::ServiceAddress& where, std::int32_t timeout) {
              // Only the url of the located address is used here, so the locator has to fill it
              // in.
              return std::make_unique<link::WebSocketLink<ChatProtocol>>(where.url, timeout, options);
            },
            timeout_ms);
      }) {}

}  // namespace duelrun::chat
