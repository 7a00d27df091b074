// The C++20 library pieces an older libc++ lacks, supplied in std so that the code calling
// them reads the same everywhere: <coroutine> (libc++ 13 has only the experimental one),
// std::bit_cast (libc++ 13) and from_chars/to_chars on floating types (libc++ 13 and 14).
// Each piece steps aside when the library offers its own.
#pragma once

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <type_traits>

#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#endif

#include <bit>

#if defined(_LIBCPP_VERSION) && !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
  requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

// libc++ declares the floating overloads from version 17 on (from_chars) and 14 (to_chars).
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 17000
#define DUELRUN_FLOAT_FROM_CHARS 1
#endif
#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
#define DUELRUN_FLOAT_TO_CHARS 1
#endif

namespace duelrun::compat {

// strtod reads the C locale's numbers; from_chars forbids a leading '+', blanks and the
// hexadecimal prefix, and never reads past `last`.
template <class F>
std::from_chars_result parseFloating(const char* first, const char* last, F& value) {
  const std::size_t n = static_cast<std::size_t>(last - first);
  if (n == 0 || *first == '+' || *first == ' ' || *first == '\t' || *first == '\n') return {first, std::errc::invalid_argument};
  std::string text(first, n);
  const std::size_t digits = text[0] == '-' ? 1 : 0;
  if (text.size() > digits + 1 && text[digits] == '0' && (text[digits + 1] == 'x' || text[digits + 1] == 'X'))
    text.resize(digits + 1);
  char* end = nullptr;
  errno = 0;
  const long double parsed = std::strtold(text.c_str(), &end);
  if (end == text.c_str()) return {first, std::errc::invalid_argument};
  const char* stop = first + (end - text.c_str());
  if (errno == ERANGE) return {stop, std::errc::result_out_of_range};
  value = static_cast<F>(parsed);
  return {stop, std::errc()};
}

// The shortest decimal that reads back as `value`.
template <class F>
std::to_chars_result printFloating(char* first, char* last, F value) {
  char buf[64];
  int len = 0;
  for (int precision = 1; precision <= 17; ++precision) {
    len = std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(value));
    if (static_cast<F>(std::strtod(buf, nullptr)) == value) break;
  }
  if (len < 0 || len > last - first) return {last, std::errc::value_too_large};
  std::memcpy(first, buf, static_cast<std::size_t>(len));
  return {first + len, std::errc()};
}

}  // namespace duelrun::compat

namespace std {
#ifdef DUELRUN_FLOAT_FROM_CHARS
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
  return duelrun::compat::parseFloating(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, float& value) {
  return duelrun::compat::parseFloating(first, last, value);
}
#endif
#ifdef DUELRUN_FLOAT_TO_CHARS
inline to_chars_result to_chars(char* first, char* last, double value) {
  return duelrun::compat::printFloating(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, float value) {
  return duelrun::compat::printFloating(first, last, value);
}
#endif
}  // namespace std
