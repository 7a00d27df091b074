// Session tickets: who a caller is, signed by the service so that a client cannot forge one.
// A ticket is "<player id>.<expiry in ms>.<HMAC-SHA256 of both, hex>"; it names one player.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/backend/backend_error.h"

namespace duelrun::backend {

// How long a ticket the back-end issues stays good; the room and chat services accept it as long.
inline constexpr std::chrono::hours kTicketLifetime{24};

class SessionTickets {
 public:
  // key: the raw secret (at least 32 bytes). It is held here and nowhere is it printed.
  SessionTickets(std::string key, std::chrono::milliseconds lifetime);

  std::string issue(std::string_view player_id, std::int64_t now_ms) const;

  // The player the ticket names. A missing or forged ticket is Unauthorized; a genuine one past
  // its expiry is SessionExpired with the message "Session expired".
  Result<std::string> verify(std::string_view ticket, std::int64_t now_ms) const;

 private:
  std::string sign(std::string_view payload) const;

  std::string key_;
  std::chrono::milliseconds lifetime_;
};

}  // namespace duelrun::backend
