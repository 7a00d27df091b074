// Display name checks: emptiness, the placeholder, length in characters, control characters.
// Invalid UTF-8 is refused outright so that stored names are always printable text.
#include "server/backend/display_name_rules.h"

namespace duelrun::backend {
namespace {

// Number of code points, or nothing if `text` is not well-formed UTF-8.
std::optional<std::size_t> utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (lead < 0x80) extra = 0;
    else if ((lead & 0xe0) == 0xc0 && lead >= 0xc2) extra = 1;
    else if ((lead & 0xf0) == 0xe0) extra = 2;
    else if ((lead & 0xf8) == 0xf0 && lead <= 0xf4) extra = 3;
    else return std::nullopt;
    if (i + extra >= text.size()) return std::nullopt;  // truncated sequence
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return std::nullopt;
    }
    i += extra + 1;
    ++count;
  }
  return count;
}

}  // namespace

std::optional<std::string> display_name_problem(std::string_view name) {
  if (name.empty()) return "Display name must not be empty";
  if (name == kPlaceholderDisplayName) return "Display name \"XXX\" is not allowed";
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "Display name must not contain control characters";
  }
  const auto length = utf8_length(name);
  if (!length) return "Display name is not valid text";
  if (*length < kDisplayNameMinLength || *length > kDisplayNameMaxLength) {
    return "Display name must be 5 to 12 characters long";
  }
  if (name.front() == ' ' || name.back() == ' ') return "Display name must not start or end with a space";
  return std::nullopt;
}

}  // namespace duelrun::backend
