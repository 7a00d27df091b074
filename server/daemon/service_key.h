// The secret that daemons of one deployment present to each other's internal routes: read from a
// file the operator shares between them. Never logged, never in an error message.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace duelrun::server {

inline constexpr std::size_t kMinServiceKeyBytes = 16;

// The file's contents without a trailing line end. Throws std::runtime_error (naming the file,
// never the key) when it cannot be read, holds fewer than kMinServiceKeyBytes, or when group or
// others may read it.
std::string load_service_key(const std::filesystem::path& file);

// Whether `presented` is `key`, in time that depends only on their lengths.
bool service_key_matches(std::string_view presented, std::string_view key);

// The Authorization header value a daemon sends with its key.
std::string service_authorization(std::string_view key);

}  // namespace duelrun::server
