// The ticket signing key's home: a 0600 file in the data directory, made on first run.
// The key never appears in the source, in logs or in error messages.
#pragma once

#include <filesystem>
#include <string>

namespace duelrun::backend {

inline constexpr std::size_t kTicketKeyBytes = 32;
// The key file's name in a data directory that holds one.
inline constexpr const char* kTicketKeyFileName = "ticket-signing.key";

// Reads the key from `file`, or creates it with fresh random bytes if it does not exist.
// Throws std::runtime_error (naming the file, never the key) if it cannot be read or made,
// if it has the wrong size, or if group or others may read it.
std::string load_or_create_ticket_key(const std::filesystem::path& file);

}  // namespace duelrun::backend
