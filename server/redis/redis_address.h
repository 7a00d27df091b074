// Where a Redis server listens, read from the daemon's `--redis URL`:
// `redis://HOST[:PORT]` (TCP, port 6379 when left out) or `unix:PATH` (a unix socket).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace duelrun::redis {

struct RedisAddress {
  enum class Kind { Tcp, Unix };
  Kind kind = Kind::Tcp;
  std::string host;  // Tcp
  int port = 6379;   // Tcp
  std::string path;  // Unix

  // The address written back as a URL, for logs.
  std::string url() const;
  bool operator==(const RedisAddress&) const = default;
};

struct ParsedRedisAddress {
  std::optional<RedisAddress> address;
  std::string error;  // when there is no address: what was wrong, for the user
};

ParsedRedisAddress parse_redis_url(std::string_view url);

}  // namespace duelrun::redis
