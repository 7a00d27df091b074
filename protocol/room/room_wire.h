// The room service's messages as bytes for the ENet transport, and back.
// Decoding never throws and never trusts a field: anything malformed comes back as an error text.
#pragma once

#include <string>
#include <string_view>

#include "protocol/room/decoded.h"
#include "protocol/room/room_messages.h"

namespace duelrun::room {

std::string encode(const ClientMessage& message);
std::string encode(const ServerMessage& message);
Decoded<ClientMessage> decode_client_message(std::string_view bytes);
Decoded<ServerMessage> decode_server_message(std::string_view bytes);

}  // namespace duelrun::room
