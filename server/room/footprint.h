// What a message or a value costs the room service to keep or to relay, in bytes: its payload
// (strings, byte strings, nested values) plus a fixed amount for each value and message. Close
// to the memory it holds, and to the wire size, without encoding anything.
#pragma once

#include <cstddef>

#include "protocol/room/room_messages.h"

namespace duelrun::room {

std::size_t footprint(const Value& value);
std::size_t footprint(const Array& values);
std::size_t footprint(const Map& values);
std::size_t footprint(const NetworkedObject& object);
std::size_t footprint(const ClientMessage& message);
std::size_t footprint(const to_client::RemoteCall& call);

}  // namespace duelrun::room
