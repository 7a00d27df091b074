// Unguessable random values from the operating system's CSPRNG (via OpenSSL).
// Player ids and ticket keys both come from here; neither may be predictable.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace duelrun::backend {

// n random bytes; throws std::runtime_error if the generator fails.
std::string random_bytes(std::size_t n);

// A player id: 16 lowercase hexadecimal digits.
std::string random_player_id();

std::string to_hex(std::string_view bytes);
bool is_player_id(std::string_view text);

}  // namespace duelrun::backend
