// What one of the standard libraries we build on lacks, filled in so that every library
// gives the same results: g++'s libstdc++ and clang's libc++ 14. It includes nothing of the
// project, so every folder may include it (the protocol and the engine among them).
//
// - compat::from_chars reads any arithmetic type as std::from_chars does. libc++ 14 has no
//   floating from_chars; there it finds the longest prefix of the form std::from_chars
//   takes (an optional '-', then digits with at most one '.', at least one digit, an optional
//   exponent "e[+-]digits"; or "inf", "infinity", "nan", "nan(chars)", in any case), and
//   reads that prefix with strtod/strtof, which round correctly as std::from_chars does. A
//   finite text whose value overflows, or that names a nonzero value that rounds to zero,
//   is result_out_of_range and leaves the value alone.
// - compat::to_chars writes as std::to_chars does (floating: the shortest text that reads
//   back as the same value); both libraries have it.
#pragma once

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>

namespace duelrun::compat {

namespace detail {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where the word (lowercase) ends if [p, last) starts with it in any case, else nullptr.
inline const char* matchWord(const char* p, const char* last, const char* word) {
  for (; *word; ++word, ++p) {
    if (p == last) return nullptr;
    const char c = (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;
    if (c != *word) return nullptr;
  }
  return p;
}

// The end of the longest prefix of [first, last) in the form std::from_chars reads as a
// floating number, or nullptr if there is none.
inline const char* floatingTextEnd(const char* first, const char* last) {
  const char* p = first;
  if (p != last && *p == '-') ++p;
  if (const char* e = matchWord(p, last, "infinity")) return e;
  if (const char* e = matchWord(p, last, "inf")) return e;
  if (const char* e = matchWord(p, last, "nan")) {
    if (e != last && *e == '(') {
      const char* q = e + 1;
      while (q != last && (isDigit(*q) || (*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || *q == '_')) ++q;
      if (q != last && *q == ')') return q + 1;
    }
    return e;
  }
  bool digits = false;
  while (p != last && isDigit(*p)) ++p, digits = true;
  if (p != last && *p == '.') {
    ++p;
    while (p != last && isDigit(*p)) ++p, digits = true;
  }
  if (!digits) return nullptr;
  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q != last && (*q == '+' || *q == '-')) ++q;
    if (q != last && isDigit(*q)) {
      while (q != last && isDigit(*q)) ++q;
      p = q;
    }
  }
  return p;
}

// The floating from_chars described above, on every library (tests hold it to the one of
// the library that has one).
template <class T>
std::from_chars_result fromCharsFloating(const char* first, const char* last, T& value) {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);
  const char* end = floatingTextEnd(first, last);
  if (end == nullptr) return {first, std::errc::invalid_argument};
  std::string text(first, end);
  // strtod reads the decimal point of the C locale in force.
  const char point = *std::localeconv()->decimal_point;
  if (point != '.')
    for (char& c : text)
      if (c == '.') c = point;
  errno = 0;
  char* stop = nullptr;
  const T parsed = std::is_same_v<T, float> ? static_cast<T>(std::strtof(text.c_str(), &stop))
                                            : static_cast<T>(std::strtod(text.c_str(), &stop));
  if (stop != text.c_str() + text.size()) return {first, std::errc::invalid_argument};
  if (errno == ERANGE) {
    // glibc also reports a subnormal result; only overflow and a flush to zero are out of range.
    const T big = std::numeric_limits<T>::max();
    if (parsed > big || parsed < -big || parsed == 0) return {end, std::errc::result_out_of_range};
  }
  value = parsed;
  return {end, std::errc()};
}

}  // namespace detail

template <class T>
std::from_chars_result from_chars(const char* first, const char* last, T& value) {
  static_assert(std::is_arithmetic_v<T>);
#if !defined(__cpp_lib_to_chars)
  if constexpr (std::is_floating_point_v<T>) return detail::fromCharsFloating(first, last, value);
  else
#endif
    return std::from_chars(first, last, value);
}

template <class T>
std::to_chars_result to_chars(char* first, char* last, T value) {
  static_assert(std::is_arithmetic_v<T>);
  return std::to_chars(first, last, value);
}

}  // namespace duelrun::compat
