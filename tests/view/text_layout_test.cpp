// Text layout without a renderer: UTF-8 decoding, word wrap, best-fit sizing and the
// placing of lines in their box, measured with a font whose every character is half an
// em wide, so widths are easy to count.
#include <gtest/gtest.h>

#include <algorithm>

#include "view/text_layout.h"

namespace duelrun::view {
namespace {

// Each metric is a fraction of the font size, so the expected numbers below can be worked out by
// hand: at size 10 a character is 5 wide and baselines are 12.5 apart. A block of n lines is size
// × (1 + 1.25 × (n − 1)) high, because only the gaps between baselines use the line height.
class HalfEmFont final : public FontMetrics {
 public:
  float advance(char32_t) const override { return 0.5f; }
  // The single kerned pair; all other text measures exactly its character count times half the
  // size. At size 10 the pair "AV" is 10 − 2.5 = 7.5 wide.
  float kerning(char32_t left, char32_t right) const override { return left == U'A' && right == U'V' ? -0.25f : 0; }
  float ascender() const override { return 0.8f; }
  float descender() const override { return 0.2f; }
  float lineHeight() const override { return 1.25f; }
};

const HalfEmFont kFont;

// The tutorial's longest page, in the width of its box (760 reference pixels at half scale).
const std::u32string kTutorialPage8 =
    U"Character selction will take you to characters place where you can select and unlock new player and even "
    U"customize your player.";

// Undoes a wrap by putting one blank at each break. This gives back the source text only if that
// had single blanks between words and no newlines, as the tutorial page does.
std::u32string joined(const std::vector<TextLine>& lines) {
  std::u32string out;
  for (const TextLine& l : lines) out += (out.empty() ? U"" : U" ") + l.text;
  return out;
}

// A broken sequence becomes one replacement character however many of its bytes were read, and the
// byte that interrupts it is still decoded: E2 80 followed by "A" gives the replacement and then
// "A".
TEST(Utf8, DecodesEveryLengthAndReplacesWhatIsBroken) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u32string expected;
  };
  const char32_t R = kReplacementCharacter;
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // "\x80A" would be read as one escape, while "\x80" "A" is a byte and a letter.
  const std::vector<Case> cases = {
      {"ascii", "can't", U"can't"},
      {"accented latin, two bytes", "\xC3\xA9t\xC3\xA9 \xC5\x81\xC3\xB3" "d\xC5\xBA", U"\u00E9t\u00E9 \u0141\u00F3d\u017A"},
      {"greek and cyrillic", "\xCE\xA9\xCE\xBB \xD0\x96\xD1\x8F", U"\u03A9\u03BB \u0416\u044F"},
      {"curly quotes and dashes, three bytes", "\xE2\x80\x9C" "can\xE2\x80\x99t\xE2\x80\x9D \xE2\x80\x93\xE2\x80\x94",
       U"\u201Ccan\u2019t\u201D \u2013\u2014"},
      {"four bytes", "a\xF0\x9F\x98\x80z", U"a\U0001F600z"},
      {"stray continuation byte", "a\x80z", {U'a', R, U'z'}},
      {"impossible lead byte", "a\xFFz", {U'a', R, U'z'}},
      {"cut at the end", "ok\xE2\x80", {U'o', U'k', R}},
      {"cut before ascii", "\xE2\x80" "A", {R, U'A'}},
      {"overlong slash", "\xC0\xAF", {R}},
      {"surrogate", "\xED\xA0\x80", {R}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {R}},
      {"empty", "", U""},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeUtf8(c.bytes), c.expected) << c.name;
}

TEST(Wrap, LongTutorialTextBreaksBetweenWordsInsideItsBox) {
  const float size = 16, width = 380;  // 47 characters a line
  const std::vector<TextLine> lines = wrapText(kTutorialPage8, size, width, kFont);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(joined(lines), kTutorialPage8) << "every word kept, in order, one blank at each break";
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].width, width);
    // The stored width must agree with a fresh measurement, or the check against the box above
    // would prove nothing.
    EXPECT_FLOAT_EQ(lines[i].width, lineWidth(lines[i].text, size, kFont));
    EXPECT_NE(lines[i].text.front(), U' ');
    EXPECT_NE(lines[i].text.back(), U' ');
    if (i + 1 < lines.size()) {
      // Greedy: the next line's first word would not have fitted.
      const std::u32string next = lines[i + 1].text.substr(0, lines[i + 1].text.find(U' '));
      // The first line is 46 characters, 368 pixels; adding " place" makes 52 characters, 416
      // pixels, which is over 380.
      EXPECT_GT(lineWidth(lines[i].text + U" " + next, size, kFont), width) << "line " << i;
    }
  }
}

TEST(Wrap, NewlinesLongWordsAndBlanks) {
  struct Case {
    const char* name;
    std::u32string text;
    float width;  // at size 10: 5 pixels a character
    std::vector<std::u32string> lines;
  };
  // At width 20 a line holds four characters. "ab cdefgh" therefore leaves two places unused
  // rather than splitting the long word early, and empty text still yields one empty line, not
  // none.
  const std::vector<Case> cases = {
      {"a newline always breaks", U"ab\ncd", 100, {U"ab", U"cd"}},
      {"an empty line stays", U"ab\n\ncd", 100, {U"ab", U"", U"cd"}},
      {"a word wider than the line breaks between characters", U"abcdefgh ij", 20, {U"abcd", U"efgh", U"ij"}},
      {"a long word after a short one starts its own line", U"ab cdefgh", 20, {U"ab", U"cdef", U"gh"}},
      {"blanks at a break vanish", U"ab    cd", 20, {U"ab", U"cd"}},
      {"blanks between words that fit stay", U"a  b", 100, {U"a  b"}},
      {"exactly full", U"abcd efgh", 20, {U"abcd", U"efgh"}},
      {"nothing", U"", 20, {U""}},
  };
  for (const Case& c : cases) {
    std::vector<std::u32string> got;
    for (const TextLine& l : wrapText(c.text, 10, c.width, kFont)) got.push_back(l.text);
    EXPECT_EQ(got, c.lines) << c.name;
  }
}

TEST(BestFit, KeepsTheSizeAskedWhenTheTextFits) {
  // Four characters at 48 take 96 of the 190 pixels, and one line takes 48 of the 80, so there is
  // nothing to shrink.
  const TextLayout l = fitText(U"Next", 190, 80, 48, kFont);
  EXPECT_EQ(l.size, 48);
  EXPECT_TRUE(l.fits);
  ASSERT_EQ(l.lines.size(), 1u);
  EXPECT_FLOAT_EQ(l.height, 48);  // ascender + descender
}

// The limit differs by case. The unwrapped caption stops at 25, where 16 characters of 12.5 fill
// the 200 exactly; wrapped onto two lines it reaches 35, 78.75 high, since 36 would need 81.
TEST(BestFit, ShrinksToTheLargestWholePixelSizeThatFits) {
  struct Case {
    const char* name;
    std::u32string text;
    float width, height, asked;
    bool wrap;
  };
  const std::vector<Case> cases = {
      {"the tutorial page in a short box", kTutorialPage8, 380, 60, 32, true},
      {"a caption too wide for its button", U"Play with friend", 200, 80, 48, false},
      {"a wrapped caption", U"Play with friend", 200, 80, 48, true},
      {"lines of a list", U"one\ntwo\nthree\nfour", 400, 100, 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextOptions options;
    options.wrap = c.wrap;
    const TextLayout l = fitText(c.text, c.width, c.height, c.asked, kFont, options);
    EXPECT_TRUE(l.fits);
    EXPECT_LT(l.size, c.asked);
    EXPECT_GE(l.size, defaultMinSize(c.asked));
    EXPECT_EQ(l.size, static_cast<int>(l.size)) << "whole pixels, so glyphs render crisp";
    EXPECT_LE(l.height, c.height);
    for (const TextLine& line : l.lines) EXPECT_LE(line.width, c.width);
    // One pixel more would not fit.
    options.minSize = l.size + 1;
    // With the floor equal to the size asked there is no room to shrink, so this tries just that
    // one size. For the tutorial page it is 17, where the text needs four lines, 80.75 high in a
    // box of 60.
    EXPECT_FALSE(fitText(c.text, c.width, c.height, l.size + 1, kFont, options).fits);
  }
}

TEST(BestFit, NeverShrinksBelowTheFloorAndCutsWhatStillOverflows) {
  // At the floor of 20 pixels (10 a character, 25 a line) the page needs far more
  // lines of 10 characters than the 3 the box holds.
  const TextLayout l = fitText(kTutorialPage8, 100, 80, 40, kFont);
  EXPECT_EQ(l.size, 20);
  EXPECT_FALSE(l.fits);
  // Three lines take 20 + 2 × 25 = 70 pixels; a fourth would make 95, over the 80.
  ASSERT_EQ(l.lines.size(), 3u) << "as many lines as the box holds";
  EXPECT_LE(l.height, 80);
  EXPECT_EQ(l.lines.back().text.back(), U'\u2026') << "the cut is shown";
  for (const TextLine& line : l.lines) EXPECT_LE(line.width, 100);

  TextOptions floor;
  floor.minSize = 30;
  // An explicit floor replaces the default of 20, even though the text overflows at either size.
  EXPECT_EQ(fitText(kTutorialPage8, 100, 80, 40, kFont, floor).size, 30);
  // These values fit half the size asked, raised to 10 when the half is smaller (14 would give 7),
  // then capped at the size asked.
  EXPECT_EQ(defaultMinSize(40), 20);
  EXPECT_EQ(defaultMinSize(14), 10);
  EXPECT_EQ(defaultMinSize(8), 8) << "never above the size asked";
}

TEST(BestFit, TypedTextTooLongKeepsItsEnd) {
  TextOptions typed;
  typed.wrap = false;
  typed.keepEnd = true;
  typed.minSize = 20;  // 10 pixels a character
  // The floor equals the size asked, so the text can't shrink and must be cut: 60 pixels hold six
  // of the eleven characters, taken from the end, with no ellipsis in front.
  const TextLayout l = fitText(U"abcdefghij|", 60, 40, 20, kFont, typed);
  ASSERT_EQ(l.lines.size(), 1u);
  EXPECT_EQ(l.lines[0].text, U"fghij|") << "the caret stays in view";
  EXPECT_FALSE(l.fits);
}

TEST(Place, LinesCentredOrFromTheLeftAndTheBlockCentredInTheBox) {
  TextLayout l = fitText(U"AV\nabcd", 100, 100, 10, kFont);
  ASSERT_EQ(l.lines.size(), 2u);
  EXPECT_FLOAT_EQ(l.lines[0].width, 7.5f) << "kerning narrows the pair";
  EXPECT_FLOAT_EQ(l.height, 22.5f);

  const auto centred = placeText(l, 100, 100, TextAlign::Centre, kFont);
  // The newline gets no glyph: indices 0 and 1 are "AV", 2 to 5 are "abcd".
  ASSERT_EQ(centred.size(), 6u);
  EXPECT_FLOAT_EQ(centred[0].x, (100 - 7.5f) / 2);
  EXPECT_FLOAT_EQ(centred[1].x, centred[0].x + 2.5f) << "V moves up to A";
  EXPECT_FLOAT_EQ(centred[2].x, (100 - 20) / 2.0f);
  // The block's top is at 38.75, and the ascender of 8 puts the first baseline at 46.75. Baselines
  // grow downwards.
  EXPECT_FLOAT_EQ(centred[0].baseline, (100 - 22.5f) / 2 + 8);
  EXPECT_FLOAT_EQ(centred[2].baseline - centred[0].baseline, 12.5f);

  const auto left = placeText(l, 100, 100, TextAlign::Left, kFont);
  EXPECT_FLOAT_EQ(left[0].x, 0);
  EXPECT_FLOAT_EQ(left[2].x, 0);
  // The last letter follows three advances of 5.
  EXPECT_FLOAT_EQ(left[5].x, 15);
}

}  // namespace
}  // namespace duelrun::view
