// Issuing and checking session tickets with HMAC-SHA256.
// The signature is checked before anything in the ticket is believed, expiry included.
#include "server/tickets/session_tickets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>
#include <stdexcept>

#include "server/tickets/random_ids.h"

namespace duelrun::backend {
namespace {

// Goes only into the signed message, not the ticket text, so changing it makes every ticket
// already issued fail verification.
constexpr std::string_view kVersion = "v1.";

BackendError invalid_ticket() { return {ErrorKind::Unauthorized, "Invalid session ticket"}; }

}  // namespace

SessionTickets::SessionTickets(std::string key, std::chrono::milliseconds lifetime)
    : key_(std::move(key)), lifetime_(lifetime) {
  // HMAC itself takes a key of any length, so a short one would otherwise go unnoticed.
  if (key_.size() < 32) throw std::invalid_argument("the ticket signing key must be at least 32 bytes");
}

std::string SessionTickets::sign(std::string_view payload) const {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  // The version prefix keeps a future ticket format from verifying under this one.
  std::string message(kVersion);
  message.append(payload);
  if (HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &mac_len) == nullptr) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  // The 32-byte MAC becomes 64 lowercase digits; verify compares this text exactly, so uppercase
  // hex is refused.
  return to_hex(std::string_view(reinterpret_cast<const char*>(mac), mac_len));
}

// The id is not checked here: one that fails is_player_id still gets a ticket, but verify refuses
// it.
std::string SessionTickets::issue(std::string_view player_id, std::int64_t now_ms) const {
  std::string payload(player_id);
  payload += '.';
  payload += std::to_string(now_ms + lifetime_.count());
  std::string ticket = payload;
  ticket += '.';
  ticket += sign(payload);
  return ticket;
}

Result<std::string> SessionTickets::verify(std::string_view ticket, std::int64_t now_ms) const {
  if (ticket.empty()) return BackendError{ErrorKind::Unauthorized, "Missing session ticket"};
  // The hex MAC holds no dot, so the last dot ends exactly the payload that issue signed.
  const auto last_dot = ticket.rfind('.');
  if (last_dot == std::string_view::npos) return invalid_ticket();
  const std::string_view payload = ticket.substr(0, last_dot);
  const std::string_view mac = ticket.substr(last_dot + 1);
  const std::string expected = sign(payload);
  // CRYPTO_memcmp reads expected.size() bytes from both sides, so the lengths must match first.
  // Its time does not depend on where the bytes differ, which would otherwise help in guessing a
  // MAC.
  if (mac.size() != expected.size() || CRYPTO_memcmp(mac.data(), expected.data(), expected.size()) != 0) {
    return invalid_ticket();
  }
  const auto first_dot = payload.find('.');
  if (first_dot == std::string_view::npos) return invalid_ticket();
  const std::string_view player_id = payload.substr(0, first_dot);
  const std::string_view expiry_text = payload.substr(first_dot + 1);
  std::int64_t expiry = 0;
  const auto [end, ec] = std::from_chars(expiry_text.data(), expiry_text.data() + expiry_text.size(), expiry);
  // from_chars stops at the first character that doesn't fit, so "123x" parses as 123 and only the
  // end check rejects it; empty or overflowing text sets ec.
  if (ec != std::errc() || end != expiry_text.data() + expiry_text.size() || !is_player_id(player_id)) {
    return invalid_ticket();
  }
  // The expiry instant is already too late: with expiry 5000, 4999 passes and 5000 does not.
  if (now_ms >= expiry) return BackendError{ErrorKind::SessionExpired, "Session expired"};
  return std::string(player_id);
}

}  // namespace duelrun::backend
