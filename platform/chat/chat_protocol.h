// The chat service's messages as the generic links of platform/link see them.
// Chat has no unreliable messages: everything is sent reliably and in order.
#pragma once

#include "platform/link/message_link.h"
#include "protocol/chat/chat_wire.h"

namespace duelrun::chat {

struct ChatProtocol {
  using ToServer = ChatClientMessage;
  using ToClient = ChatServerMessage;
  static std::string encode(const ToServer& m) { return chat::encode(m); }
  static room::Decoded<ToClient> decode(std::string_view bytes) { return decode_chat_server_message(bytes); }
  static bool unreliable(const ToServer&) { return false; }
  static bool unreliable(const ToClient&) { return false; }
  static bool is_goodbye(const ToServer& m) { return std::holds_alternative<to_server::Disconnect>(m); }
  static bool ends_connection(const ToClient& m) {
    return std::holds_alternative<to_client::Disconnected>(m) || std::holds_alternative<to_client::ConnectRefused>(m);
  }
};

using ChatLink = link::MessageLink<ChatClientMessage, ChatServerMessage>;

}  // namespace duelrun::chat
