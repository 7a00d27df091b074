// How a backend call fails: a kind the caller can branch on and the service's own message text.
// Shared by the core, both client transports and the daemon's HTTP mapping.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace duelrun::backend {

enum class ErrorKind {
  BadRequest,      // malformed or out-of-range input; nothing was changed
  Unauthorized,    // missing, forged or unknown session ticket
  SessionExpired,  // a genuine ticket past its lifetime: log in again
  NotFound,        // "User not found" and other missing things
  Conflict,        // the request clashes with stored state (name taken, already unlocked)
  Refused,         // a game rule says no (not enough coins, not a player of that match)
  TooLarge,        // the request's body or headers are over the service's limits; never retry as is
  Unavailable,     // the service could not complete the call; retrying may work
  Network,         // the client never got an answer (transport failure)
};

struct BackendError {
  ErrorKind kind = ErrorKind::Unavailable;
  std::string message;

  friend bool operator==(const BackendError&, const BackendError&) = default;
};

// Stable names: they travel over HTTP, so changing one breaks deployed clients.
std::string_view error_kind_name(ErrorKind kind);
std::optional<ErrorKind> error_kind_from_name(std::string_view name);

// The outcome of a call: a value or a BackendError. Deliberately tiny; C++20 has no std::expected.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(BackendError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const BackendError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, BackendError> state_;
};

struct Done {
  friend bool operator==(const Done&, const Done&) = default;
};

inline BackendError bad_request(std::string message) { return {ErrorKind::BadRequest, std::move(message)}; }
inline BackendError refused(std::string message) { return {ErrorKind::Refused, std::move(message)}; }
inline BackendError conflict(std::string message) { return {ErrorKind::Conflict, std::move(message)}; }
inline BackendError not_found(std::string message) { return {ErrorKind::NotFound, std::move(message)}; }

}  // namespace duelrun::backend
