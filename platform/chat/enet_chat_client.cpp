// The ENet chat client: the chat session over the ENet link shared with the room client.
// Chat messages all travel on the reliable channel.
#include "platform/chat/enet_chat_client.h"

#include "platform/link/enet_link.h"

namespace duelrun::chat {

EnetChatClient::EnetChatClient(std::string host, int port)
    : ChatClientSession(wall_clock, [host = std::move(host), port](std::int32_t timeout_ms) {
        return std::make_unique<link::EnetLink<ChatProtocol>>(host, port, timeout_ms);
      }) {}

EnetChatClient::EnetChatClient(link::ServiceLocator locate)
    : ChatClientSession(wall_clock, [locate = std::move(locate)](std::int32_t timeout_ms) {
        return std::make_unique<link::LocatedLink<ChatClientMessage, ChatServerMessage>>(
            locate,
            [](const link::ServiceAddress& where, std::int32_t timeout) {
              return std::make_unique<link::EnetLink<ChatProtocol>>(where.host, where.port, timeout);
            },
            timeout_ms);
      }) {}

}  // namespace duelrun::chat
