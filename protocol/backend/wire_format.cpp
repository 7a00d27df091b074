// Encoding of backend errors and the status codes that go with them.
// 401 for both ticket kinds: the body's kind tells "Session expired" from a forged ticket.
#include "protocol/backend/wire_format.h"

#include <charconv>

namespace duelrun::backend {

// Writes compact JSON on one line; valid non-ASCII text stays as UTF-8 instead of being escaped.
std::string wire_text(const nlohmann::json& body) {
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json error_to_wire(const BackendError& error) {
  return {{"error", {{"kind", std::string(error_kind_name(error.kind))}, {"message", error.message}}}};
}

// Both kind and message must be present as strings, otherwise the body does not count as an error.
// A kind name this build does not know becomes Unavailable, and its message is kept.
std::optional<BackendError> error_from_wire(const nlohmann::json& body) {
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find("error");
  if (it == body.end() || !it->is_object()) return std::nullopt;
  const auto kind = it->find("kind");
  const auto message = it->find("message");
  if (kind == it->end() || !kind->is_string() || message == it->end() || !message->is_string()) return std::nullopt;
  return BackendError{error_kind_from_name(kind->get<std::string>()).value_or(ErrorKind::Unavailable),
                      message->get<std::string>()};
}

// Takes the host without brackets and adds them when it contains a colon: "::1" with 17841 gives
// "[::1]:17841", while "localhost" stays as it is.
std::string host_port_text(std::string_view host, int port) {
  const bool v6 = host.find(':') != std::string_view::npos;
  std::string text;
  if (v6) text.push_back('[');
  text.append(host);
  if (v6) text.push_back(']');
  text.push_back(':');
  text.append(std::to_string(port));
  return text;
}

std::optional<HostPort> parse_host_port(std::string_view text) {
  // Splits at the last colon, so "[::1]:17841" yields "[::1]" and "17841" despite the colons
  // inside the address.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view digits = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 host without its brackets: which colon ends it?
  }
  int port = 0;
  // The number must use up all the digits text: "80x" stops early, "99999999999" overflows int,
  // and "-1" parses but falls below the range. Each gives nothing.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (host.empty() || digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port < 1 ||
      port > 65535) {
    return std::nullopt;
  }
  return HostPort{std::string(host), port};
}

int http_status_for(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::BadRequest: return 400;
    case ErrorKind::Unauthorized: return 401;
    case ErrorKind::SessionExpired: return 401;
    case ErrorKind::Refused: return 403;
    case ErrorKind::NotFound: return 404;
    case ErrorKind::Conflict: return 409;
    case ErrorKind::TooLarge: return 413;
    case ErrorKind::Unavailable: return 503;
    case ErrorKind::Network: return 502;
  }
  // Reached only by a value outside the enum, since every kind returns above.
  return 500;
}

// Not an exact inverse of http_status_for(): 401 comes back as Unauthorized even if it began as
// SessionExpired, and 502 as Unavailable, not Network. Any unlisted status, even 200, gives
// Unavailable, so call it only for answers already known to have failed.
ErrorKind error_kind_for_status(int status) {
  switch (status) {
    case 400: return ErrorKind::BadRequest;
    case 401: return ErrorKind::Unauthorized;
    case 403: return ErrorKind::Refused;
    case 404: return ErrorKind::NotFound;
    case 409: return ErrorKind::Conflict;
    case 413: return ErrorKind::TooLarge;
    case 431: return ErrorKind::TooLarge;
    default: return ErrorKind::Unavailable;
  }
}

}  // namespace duelrun::backend
