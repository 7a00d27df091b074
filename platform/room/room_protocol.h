// The room service's messages as the generic links see them: codec, reliability, endings.
// The chat service has a twin of this in platform/chat/chat_protocol.h.
#pragma once

#include "platform/link/message_link.h"
#include "protocol/room/room_wire.h"

namespace duelrun::room {

struct RoomProtocol {
  using ToServer = ClientMessage;
  using ToClient = ServerMessage;
  static std::string encode(const ToServer& m) { return room::encode(m); }
  static Decoded<ToClient> decode(std::string_view bytes) { return decode_server_message(bytes); }
  static bool unreliable(const ToServer& m) { return is_unreliable(m); }
  static bool unreliable(const ToClient& m) { return is_unreliable(m); }
  // A stream record is superseded by the next one of its view (links that queue may replace it).
  static std::optional<std::uint64_t> stream_key(const ToServer& m) {
    const auto* stream = std::get_if<to_server::Stream>(&m);
    if (stream == nullptr) return std::nullopt;
    return static_cast<std::uint32_t>(stream->view_id);
  }
  static bool is_goodbye(const ToServer& m) { return std::holds_alternative<to_server::Disconnect>(m); }
  static bool ends_connection(const ToClient& m) {
    return std::holds_alternative<to_client::Disconnected>(m) || std::holds_alternative<to_client::ConnectRefused>(m);
  }
};

using RoomLink = link::MessageLink<ClientMessage, ServerMessage>;

}  // namespace duelrun::room
