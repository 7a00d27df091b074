// Fuzz target: the room client's decoder of service messages (what a phone reads off the network).
// Anything it accepts must encode again and decode to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "protocol/room/room_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = duelrun::room::decode_server_message(std::string_view(reinterpret_cast<const char*>(data), size));
  if (decoded) {
    const auto again = duelrun::room::encode(decoded.value());
    auto twice = duelrun::room::decode_server_message(again);
    if (!twice || duelrun::room::encode(twice.value()) != again) std::abort();
  }
  return 0;
}
