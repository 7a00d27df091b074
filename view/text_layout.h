// Text layout with no renderer: UTF-8 decoding, word wrap and best-fit sizing inside a
// rectangle, and the pen position of every character. Sizes and positions are pixels.
#pragma once

#include <string>
#include <vector>

namespace duelrun::view {

// What a broken or impossible UTF-8 sequence decodes to.
constexpr char32_t kReplacementCharacter = 0xFFFD;

// Code points of `utf8`; each malformed sequence (a stray continuation byte, a cut
// sequence, an overlong form, a surrogate, beyond U+10FFFF) becomes one
// kReplacementCharacter and decoding goes on at the next byte that can start one.
std::u32string decodeUtf8(const std::string& utf8);

// A font's horizontal and vertical measures for a size of one pixel; a size of N
// pixels multiplies them by N.
class FontMetrics {
 public:
  virtual ~FontMetrics() = default;
  virtual float advance(char32_t c) const = 0;  // pen advance, including a missing glyph's box
  virtual float kerning(char32_t left, char32_t right) const = 0;
  virtual float ascender() const = 0;   // above the baseline
  virtual float descender() const = 0;  // below the baseline, positive
  virtual float lineHeight() const = 0;  // baseline to baseline
};

enum class TextAlign { Left, Centre };

struct TextOptions {
  TextAlign align = TextAlign::Centre;
  bool wrap = true;      // break lines between words (a word wider than the box between characters)
  bool keepEnd = false;  // one line too long for the box even at minSize: show its end (a text being typed)
  bool bold = false;
  float minSize = 0;     // smallest size best-fit may shrink to; 0: the default for the size asked
};

// The default floor of best-fit: half the size asked, never below 10 pixels (nor above the size asked).
float defaultMinSize(float size);

struct TextLine {
  std::u32string text;
  float width = 0;  // pixels at the layout's size
};

struct TextLayout {
  float size = 0;  // pixel size the text is drawn at: whole pixels, so glyphs render crisp
  std::vector<TextLine> lines;
  float height = 0;   // top of the first line's ascender to the bottom of the last one's descender
  bool fits = true;   // false: even at the smallest size, text was cut (ending in "…") or its start dropped
};

// Width in pixels of `line` at `size`.
float lineWidth(const std::u32string& line, float size, const FontMetrics& font);

// Breaks `text` into lines no wider than `maxWidth` at `size`: at each '\n', between
// words where the next would not fit, and inside a word that alone is wider than a line.
// Blanks at a break vanish.
std::vector<TextLine> wrapText(const std::u32string& text, float size, float maxWidth, const FontMetrics& font);

// The largest whole-pixel size from `maxSize` down to the floor at which `text` fits a
// box of `boxWidth` x `boxHeight`, wrapped when options.wrap. When nothing fits, the
// floor's layout is cut to the box.
TextLayout fitText(const std::u32string& text, float boxWidth, float boxHeight, float maxSize, const FontMetrics& font,
                   const TextOptions& options = {});

struct PlacedCharacter {
  char32_t c = 0;
  float x = 0;         // pen position, pixels from the box's left edge
  float baseline = 0;  // pixels from the box's top edge, y down
};

// Where each character of `layout` goes in a box `boxWidth` x `boxHeight`: lines
// centred or from the left edge, the block centred vertically.
std::vector<PlacedCharacter> placeText(const TextLayout& layout, float boxWidth, float boxHeight, TextAlign align,
                                       const FontMetrics& font);

}  // namespace duelrun::view
