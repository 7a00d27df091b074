// Numbers as command lines and scripts write them: the whole text, in decimal, nothing around it.
// One parser for the window, the harness and the daemon, so "0x10", " 5", "5s" and "" are refused
// alike everywhere.
#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <type_traits>

#include "platform/compat/std_compat.h"

namespace duelrun {

// The number `text` is in full, or nothing: empty, trailing text, out of T's range, or (for a
// floating T) not finite.
template <class T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  if (text.empty()) return std::nullopt;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = compat::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  if constexpr (std::is_floating_point_v<T>) {
    if (!std::isfinite(value)) return std::nullopt;
  }
  return value;
}

// The integer `text` is, when it lies in [low, high].
template <class T>
std::optional<T> parse_number_in(std::string_view text, T low, T high) {
  const auto value = parse_number<T>(text);
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

}  // namespace duelrun
