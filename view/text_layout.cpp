// Text layout with no renderer: UTF-8 decoding, word wrap and best-fit sizing inside a
// rectangle, and the pen position of every character.
//
// Best-fit searches whole-pixel sizes only: a glyph rendered at its final pixel size is
// crisp, one scaled from another size is not. Widths come from the font's unhinted
// advances, so a line measures the same at every size, in proportion.
#include "view/text_layout.h"

#include <algorithm>
#include <cmath>

namespace duelrun::view {

namespace {

constexpr char32_t kEllipsis = 0x2026;

bool isBlank(char32_t c) { return c == U' ' || c == U'\t'; }

std::vector<std::u32string> paragraphs(const std::u32string& text) {
  std::vector<std::u32string> out(1);
  for (char32_t c : text) {
    if (c == U'\n')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

void trimEnd(std::u32string& s) {
  while (!s.empty() && isBlank(s.back())) s.pop_back();
}

float blockHeight(size_t lines, float size, const FontMetrics& font) {
  if (lines == 0) return 0;
  return (static_cast<float>(lines - 1) * font.lineHeight() + font.ascender() + font.descender()) * size;
}

// Breaks one word wider than a line between characters; the last piece stays in `line`.
void breakWord(const std::u32string& word, float size, float maxWidth, const FontMetrics& font, std::vector<TextLine>& out,
               std::u32string& line) {
  for (char32_t c : word) {
    std::u32string longer = line + c;
    if (!line.empty() && lineWidth(longer, size, font) > maxWidth) {
      out.push_back({line, lineWidth(line, size, font)});
      longer = std::u32string(1, c);
    }
    line = std::move(longer);
  }
}

TextLayout layoutAt(const std::u32string& text, float size, float boxWidth, float boxHeight, const FontMetrics& font, bool wrap) {
  TextLayout l;
  l.size = size;
  if (wrap) {
    l.lines = wrapText(text, size, boxWidth, font);
  } else {
    for (std::u32string& p : paragraphs(text)) {
      const float w = lineWidth(p, size, font);
      l.lines.push_back({std::move(p), w});
    }
  }
  l.height = blockHeight(l.lines.size(), size, font);
  l.fits = l.height <= boxHeight;
  for (const TextLine& line : l.lines) l.fits = l.fits && line.width <= boxWidth;
  return l;
}

// Shortens `line` until it and a closing ellipsis fit `maxWidth`.
void ellipsize(TextLine& line, float size, float maxWidth, const FontMetrics& font) {
  std::u32string s = line.text;
  trimEnd(s);
  while (!s.empty() && lineWidth(s + kEllipsis, size, font) > maxWidth) {
    s.pop_back();
    trimEnd(s);
  }
  line.text = s + kEllipsis;
  line.width = lineWidth(line.text, size, font);
}

// The floor's layout made to fit: lines below the box dropped, the last kept one and any
// too wide ending in an ellipsis; or, for a single line that keeps its end, its start dropped.
void cutToBox(TextLayout& l, float boxWidth, float boxHeight, const FontMetrics& font, bool keepEnd) {
  l.fits = false;
  if (keepEnd && l.lines.size() == 1) {
    TextLine& line = l.lines.front();
    while (line.text.size() > 1 && line.width > boxWidth) {
      line.text.erase(line.text.begin());
      line.width = lineWidth(line.text, l.size, font);
    }
    return;
  }
  bool cut = false;
  while (l.lines.size() > 1 && blockHeight(l.lines.size(), l.size, font) > boxHeight) {
    l.lines.pop_back();
    cut = true;
  }
  for (size_t i = 0; i < l.lines.size(); ++i)
    if (l.lines[i].width > boxWidth || (cut && i + 1 == l.lines.size())) ellipsize(l.lines[i], l.size, boxWidth, font);
  l.height = blockHeight(l.lines.size(), l.size, font);
}

}  // namespace

std::u32string decodeUtf8(const std::string& utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(utf8[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
      out += static_cast<char32_t>(lead);
      ++i;
      continue;
    }
    size_t length = 0;
    char32_t code = 0, least = 0;
    if ((lead >> 5) == 0x6) {
      length = 2, code = lead & 0x1Fu, least = 0x80;
    } else if ((lead >> 4) == 0xE) {
      length = 3, code = lead & 0x0Fu, least = 0x800;
    } else if ((lead >> 3) == 0x1E) {
      length = 4, code = lead & 0x07u, least = 0x10000;
    } else {
      out += kReplacementCharacter;
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k < length && i + k < n && (byte(i + k) & 0xC0) == 0x80; ++k) code = (code << 6) | (byte(i + k) & 0x3Fu);
    if (k < length || code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      out += kReplacementCharacter;
    else
      out += code;
    i += k;
  }
  return out;
}

float defaultMinSize(float size) { return std::min(size, std::max(10.0f, size / 2)); }

float lineWidth(const std::u32string& line, float size, const FontMetrics& font) {
  float w = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    w += font.advance(line[i]);
    if (i + 1 < line.size()) w += font.kerning(line[i], line[i + 1]);
  }
  return w * size;
}

std::vector<TextLine> wrapText(const std::u32string& text, float size, float maxWidth, const FontMetrics& font) {
  std::vector<TextLine> out;
  for (const std::u32string& paragraph : paragraphs(text)) {
    std::u32string line;
    size_t i = 0;
    // Blanks that open a paragraph are kept; those at a break are not.
    while (i < paragraph.size() && isBlank(paragraph[i])) line += paragraph[i++];
    while (i < paragraph.size()) {
      size_t end = i;
      while (end < paragraph.size() && !isBlank(paragraph[end])) ++end;
      const std::u32string word = paragraph.substr(i, end - i);
      size_t next = end;
      while (next < paragraph.size() && isBlank(paragraph[next])) ++next;
      const std::u32string gap = paragraph.substr(end, next - end);
      i = next;

      const bool opening = std::all_of(line.begin(), line.end(), isBlank);
      if (lineWidth(line + word, size, font) <= maxWidth) {
        line += word;
      } else if (!opening) {
        trimEnd(line);
        out.push_back({line, lineWidth(line, size, font)});
        line.clear();
        if (lineWidth(word, size, font) <= maxWidth)
          line = word;
        else
          breakWord(word, size, maxWidth, font, out, line);
      } else {
        breakWord(word, size, maxWidth, font, out, line);
      }
      line += gap;
    }
    trimEnd(line);
    out.push_back({line, lineWidth(line, size, font)});
  }
  return out;
}

TextLayout fitText(const std::u32string& text, float boxWidth, float boxHeight, float maxSize, const FontMetrics& font,
                   const TextOptions& options) {
  const int largest = std::max(1, static_cast<int>(std::floor(maxSize)));
  const float floorSize = options.minSize > 0 ? options.minSize : defaultMinSize(maxSize);
  const int smallest = std::clamp(static_cast<int>(std::ceil(floorSize)), 1, largest);

  TextLayout best = layoutAt(text, static_cast<float>(largest), boxWidth, boxHeight, font, options.wrap);
  if (best.fits) return best;
  // Fitting is monotonic in the size but for rare wrap points; a binary search over
  // whole pixels finds the largest size that fits.
  int low = smallest, high = largest - 1;
  bool found = false;
  while (low <= high) {
    const int mid = (low + high) / 2;
    TextLayout l = layoutAt(text, static_cast<float>(mid), boxWidth, boxHeight, font, options.wrap);
    if (l.fits) {
      best = std::move(l);
      found = true;
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  if (found) return best;
  best = layoutAt(text, static_cast<float>(smallest), boxWidth, boxHeight, font, options.wrap);
  if (!best.fits) cutToBox(best, boxWidth, boxHeight, font, options.keepEnd);
  return best;
}

std::vector<PlacedCharacter> placeText(const TextLayout& layout, float boxWidth, float boxHeight, TextAlign align,
                                       const FontMetrics& font) {
  std::vector<PlacedCharacter> out;
  const float size = layout.size;
  float baseline = (boxHeight - layout.height) / 2 + font.ascender() * size;
  for (const TextLine& line : layout.lines) {
    float x = align == TextAlign::Centre ? (boxWidth - line.width) / 2 : 0;
    for (size_t i = 0; i < line.text.size(); ++i) {
      const char32_t c = line.text[i];
      out.push_back({c, x, baseline});
      x += font.advance(c) * size;
      if (i + 1 < line.text.size()) x += font.kerning(c, line.text[i + 1]) * size;
    }
    baseline += font.lineHeight() * size;
  }
  return out;
}

}  // namespace duelrun::view
