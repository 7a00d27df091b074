/*
 * Walks UTF-8 text one character at a time, for counting and for cutting; each step advances at
 * least one byte, so both loops end on malformed input too.
 */
#include "platform/engine/utf8.h"

namespace duelrun::engine {
namespace {

// Bytes taken by the character that starts at text[i] (1 for anything malformed).
std::size_t characterBytes(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t extra = 0;
  if ((lead & 0xe0) == 0xc0) extra = 1;
  else if ((lead & 0xf0) == 0xe0) extra = 2;
  else if ((lead & 0xf8) == 0xf0) extra = 3;
  // A sequence cut off by the end of the text counts byte by byte: a final 0xE2 0x82 is two
  // characters.
  if (i + extra >= text.size()) return 1;
  for (std::size_t k = 1; k <= extra; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return 1;
  }
  return extra + 1;
}

}  // namespace

std::size_t utf8Length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += characterBytes(text, i)) ++count;
  return count;
}

std::string utf8Prefix(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  // Stops at the end of the text when `count` exceeds its length.
  for (; i < text.size() && count > 0; --count) i += characterBytes(text, i);
  return std::string(text.substr(0, i));
}

}  // namespace duelrun::engine
