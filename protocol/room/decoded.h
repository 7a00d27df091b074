// The outcome of decoding untrusted bytes: the value, or a message that says what was wrong.
// Decoders return this instead of throwing so that a bad packet is an ordinary, logged event.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace duelrun::room {

template <class T>
class Decoded {
 public:
  Decoded(T&& value) : value_(std::move(value)) {}
  Decoded(const T& value) : value_(value) {}
  static Decoded failure(std::string error) { return Decoded(std::move(error), 0); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  T take() { return std::move(*value_); }
  const std::string& error() const { return error_; }

 private:
  Decoded(std::string error, int) : error_(std::move(error)) {}
  std::optional<T> value_;
  std::string error_;
};

}  // namespace duelrun::room
