// Lengths of UTF-8 text in characters (code points), as players count them: the
// name editor, add-friend and text inputs measure names this way, never in bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace duelrun::engine {

// Number of code points in `text`. A byte that cannot start a character (a stray
// continuation or an invalid lead) counts as one, so any byte string has a length.
std::size_t utf8Length(std::string_view text);

// The first `count` code points of `text`, never cutting a character in half.
std::string utf8Prefix(std::string_view text, std::size_t count);

}  // namespace duelrun::engine
