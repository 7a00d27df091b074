// Text measured in characters: lengths and prefixes of UTF-8, and a text input's limit.
#include <gtest/gtest.h>

#include "platform/engine/ui.h"
#include "platform/engine/utf8.h"

namespace duelrun::engine {
namespace {

TEST(Utf8, LengthCountsCharactersNotBytes) {
  struct Case {
    std::string text;
    size_t letters;
  } cases[] = {
      {"", 0},
      {"Abcde", 5},
      {"\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89\xC3\x89", 7},                   // ÉÉÉÉÉÉÉ
      {"\xD0\x90\xD0\xBB\xD0\xB5\xD0\xBA\xD1\x81\xD0\xB0\xD0\xBD\xD0\xB4\xD1\x80", 9},  // Александр
      {"\xE2\x80\x99", 1},                                                              // ’
      {"a\xF0\x9F\x8F\x83z", 3},                                                        // a🏃z
      {"\x80\x80", 2},        // stray continuation bytes count one each
      {"ab\xD0", 3},          // a lead cut off at the end
      {"\xE2\x80" "a", 3},    // a lead whose sequence is broken
  };
  for (const Case& c : cases) EXPECT_EQ(utf8Length(c.text), c.letters) << c.text;
}

TEST(Utf8, PrefixNeverCutsACharacter) {
  const std::string cyrillic = "\xD0\x9C\xD0\xB0\xD0\xBA\xD1\x81\xD0\xB8\xD0\xBC";  // Максим
  EXPECT_EQ(utf8Prefix(cyrillic, 2), "\xD0\x9C\xD0\xB0");
  EXPECT_EQ(utf8Prefix(cyrillic, 6), cyrillic);
  EXPECT_EQ(utf8Prefix(cyrillic, 40), cyrillic);
  EXPECT_EQ(utf8Prefix("a\xF0\x9F\x8F\x83z", 2), "a\xF0\x9F\x8F\x83");
  EXPECT_EQ(utf8Prefix("abc", 0), "");
}

TEST(Utf8, TextInputLimitIsInCharacters) {
  TextInput input;
  input.characterLimit = 3;
  input.setText("\xC3\x89t\xC3\xA9s");  // Étés
  EXPECT_EQ(input.text(), "\xC3\x89t\xC3\xA9");
  EXPECT_EQ(utf8Length(input.text()), 3u);
}

}  // namespace
}  // namespace duelrun::engine
