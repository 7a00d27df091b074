// Names of the error kinds as they appear on the wire.
// Kept in one table so that encoding and decoding cannot drift apart.
#include "protocol/backend/backend_error.h"

#include <array>

namespace duelrun::backend {
namespace {

constexpr std::array<std::pair<ErrorKind, std::string_view>, 9> kNames{{
    {ErrorKind::BadRequest, "BadRequest"},
    {ErrorKind::Unauthorized, "Unauthorized"},
    {ErrorKind::SessionExpired, "SessionExpired"},
    {ErrorKind::NotFound, "NotFound"},
    {ErrorKind::Conflict, "Conflict"},
    {ErrorKind::Refused, "Refused"},
    {ErrorKind::TooLarge, "TooLarge"},
    {ErrorKind::Unavailable, "Unavailable"},
    {ErrorKind::Network, "Network"},
}};

}  // namespace

std::string_view error_kind_name(ErrorKind kind) {
  for (const auto& [k, name] : kNames) {
    if (k == kind) return name;
  }
  return "Unavailable";
}

std::optional<ErrorKind> error_kind_from_name(std::string_view name) {
  for (const auto& [k, n] : kNames) {
    if (n == name) return k;
  }
  return std::nullopt;
}

}  // namespace duelrun::backend
