/*
 * Turns a Redis URL into an address and an address back into a URL. Parsing tries the unix prefix
 * first and then the TCP one; it ends either with a filled address or with a message from one
 * shared helper, not both.
 */
#include "server/redis/redis_address.h"

#include "protocol/host_port.h"

namespace duelrun::redis {

namespace {

constexpr std::string_view kTcpScheme = "redis://";
constexpr std::string_view kUnixScheme = "unix:";

ParsedRedisAddress failure(std::string_view url, std::string_view why) {
  return {std::nullopt, "bad Redis URL \"" + std::string(url) + "\": " + std::string(why) +
                            " (expected redis://HOST:PORT or unix:PATH)"};
}

}  // namespace

std::string RedisAddress::url() const {
  if (kind == Kind::Unix) return std::string(kUnixScheme) + path;
  return std::string(kTcpScheme) + host_port_text(host, port);
}

ParsedRedisAddress parse_redis_url(std::string_view url) {
  RedisAddress address;
  if (url.starts_with(kUnixScheme)) {
    address.kind = RedisAddress::Kind::Unix;
    address.path = std::string(url.substr(kUnixScheme.size()));
    if (address.path.empty()) return failure(url, "no socket path");
    return {address, {}};
  }
  if (!url.starts_with(kTcpScheme)) return failure(url, "unknown scheme");
  std::string_view rest = url.substr(kTcpScheme.size());
  if (rest.find_first_of("/@?") != std::string_view::npos)
    return failure(url, "user names, databases and options are not supported");
  // The port passed in is still the struct's 6379, for URLs that leave it out.
  const auto where = read_host_port(rest, AddressUse::Connect, address.port);
  if (!where.address) return failure(url, where.error);
  address.port = where.address->port;
  address.host = where.address->host;
  return {address, {}};
}

}  // namespace duelrun::redis
