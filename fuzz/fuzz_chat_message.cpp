// Fuzz target: the chat client's decoder of service messages.
// Anything it accepts must encode again and decode to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "protocol/chat/chat_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = duelrun::chat::decode_chat_server_message(std::string_view(reinterpret_cast<const char*>(data), size));
  if (decoded) {
    const auto again = duelrun::chat::encode(decoded.value());
    auto twice = duelrun::chat::decode_chat_server_message(again);
    if (!twice || duelrun::chat::encode(twice.value()) != again) std::abort();
  }
  return 0;
}
