// Values to msgpack bytes and back. Decoding takes bytes from the network, so it has hard limits.
// The limits are far above what the game sends and far below what could exhaust a daemon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/room/decoded.h"
#include "protocol/room/value.h"

namespace duelrun::room {

struct ValueLimits {
  std::size_t max_depth = 16;
  std::size_t max_elements = 4096;  // per array or map
  std::size_t max_string = 64 * 1024;
  std::size_t max_bytes = 256 * 1024;
};

void append_msgpack(std::string& out, const Value& value);
std::string to_msgpack(const Value& value);

// Exactly one msgpack value must fill `bytes`; trailing bytes, extension types, non-string map
// keys, integers outside int64 and anything beyond the limits are refused.
Decoded<Value> from_msgpack(std::string_view bytes, const ValueLimits& limits = {});

}  // namespace duelrun::room
