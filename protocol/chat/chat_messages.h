// Everything a chat client and the chat service say to each other: connect, private messages, bye.
// Shares the room service's values, causes and codec, so both services read alike on the wire.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "protocol/room/room_types.h"
#include "protocol/room/value.h"

namespace duelrun::chat {

using room::DisconnectCause;
using room::Value;

enum class ChatError : std::uint8_t {
  Ok = 0,
  NotConnected,
  BadRecipient,       // not a user id
  RecipientOffline,
  MessageTooLarge,
};
std::string_view chat_error_name(ChatError error);

namespace to_server {
struct Connect { std::string app_id; std::string app_version; std::string ticket; std::int32_t disconnect_timeout_ms = 10000; };
struct SetDisconnectTimeout { std::int32_t ms = 10000; };
struct Ping { std::int64_t client_time_ms = 0; };
// The sender is the connection's user; a message names only its recipient.
struct SendPrivate { std::string recipient; Value message; };
struct Disconnect {};
}  // namespace to_server

using ChatClientMessage = std::variant<to_server::Connect, to_server::SetDisconnectTimeout, to_server::Ping,
                                       to_server::SendPrivate, to_server::Disconnect>;

namespace to_client {
struct Connected { std::string user_id; };
struct ConnectRefused { DisconnectCause cause = DisconnectCause::InvalidAuthentication; std::string message; };
struct Pong { std::int64_t client_time_ms = 0; };
// Delivered to the recipient and echoed to the sender; the channel names both, sender first.
struct PrivateMessage { std::string sender; std::string recipient; Value message; std::string channel; };
struct SendFailed { ChatError error = ChatError::Ok; std::string recipient; std::string message; };
struct Disconnected { DisconnectCause cause = DisconnectCause::DisconnectByServer; };
}  // namespace to_client

using ChatServerMessage = std::variant<to_client::Connected, to_client::ConnectRefused, to_client::Pong,
                                       to_client::PrivateMessage, to_client::SendFailed, to_client::Disconnected>;

}  // namespace duelrun::chat
