/*
 * Turns a Redis URL into an address and back. parse_redis_url() tells the two kinds apart by
 * prefix and returns either an address or, through failure(), a message that quotes the URL. url()
 * puts back the brackets that parsing takes off.
 */
#include "server/redis/redis_address.h"

#include <charconv>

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
  const bool bracketed = host.find(':') != std::string::npos;
  return std::string(kTcpScheme) + (bracketed ? "[" + host + "]" : host) + ":" + std::to_string(port);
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
  // The port follows the last colon, unless that colon sits inside a bracketed IPv6 host.
  const auto colon = rest.rfind(':');
  const auto bracket = rest.rfind(']');
  std::string_view host = rest;
  // In [::1]:6380 the last colon is at 5, past the bracket at 4, so 6380 is the port. In [::1] it
  // is at 2, inside the brackets, so the port keeps its default.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = rest.substr(0, colon);
    const std::string_view port = rest.substr(colon + 1);
    int value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first character that is not a digit, so the end check is what
    // refuses 6379x. A colon with nothing after it is refused too.
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
      return failure(url, "the port must be a number from 1 to 65535");
    address.port = value;
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return failure(url, "no host");
  address.host = std::string(host);
  return {address, {}};
}

}  // namespace duelrun::redis
