// The ENet chat client: the chat session over the ENet link shared with the room client.
// Chat messages all travel on the reliable channel.
#include "platform/chat/enet_chat_client.h"

#include "platform/room/enet_link.h"

namespace duelrun::chat {

EnetChatClient::EnetChatClient(std::string host, int port)
    : ChatClientSession(wall_clock,
                        [this](std::int32_t timeout_ms) {
                          return std::make_unique<room::EnetLink<ChatProtocol>>(host_, port_, timeout_ms);
                        }),
      host_(std::move(host)),
      port_(port) {}

}  // namespace duelrun::chat
