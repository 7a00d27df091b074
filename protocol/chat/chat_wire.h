// The chat service's messages as bytes for the ENet transport, and back.
// Decoding never throws: anything malformed comes back as an error text.
#pragma once

#include <string>
#include <string_view>

#include "protocol/chat/chat_messages.h"
#include "protocol/room/decoded.h"

namespace duelrun::chat {

std::string encode(const ChatClientMessage& message);
std::string encode(const ChatServerMessage& message);
room::Decoded<ChatClientMessage> decode_chat_client_message(std::string_view bytes);
room::Decoded<ChatServerMessage> decode_chat_server_message(std::string_view bytes);

}  // namespace duelrun::chat
