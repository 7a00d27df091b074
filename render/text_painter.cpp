// Glyph atlases are dropped all at once when they grow past their bounds (a window
// resized many times), and so are layouts; both only before a text is drawn.
#include "render/text_painter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace duelrun::render {

namespace {

constexpr size_t kMaxPages = 24;
constexpr size_t kMaxLayouts = 4096;
constexpr int kPageSize = 1024;

// Bold sits in bit 63, the size in the bits from 32 up and the character in the low 32, so
// distinct glyphs get distinct keys: a bold 'A' (0x41) at size 20 gives 0x8000001400000041. The
// size must not be negative, or it would spill into the bold bit.
uint64_t glyphKey(char32_t c, int size, bool bold) {
  return (static_cast<uint64_t>(bold) << 63) | (static_cast<uint64_t>(size) << 32) | static_cast<uint64_t>(c);
}

}  // namespace

TextPainter::TextPainter(Overlay& overlay, FontFace& regular, FontFace& bold)
    : overlay_(overlay), regular_(regular), bold_(bold), atlas_(kPageSize, kMaxPages) {}

// Looks the glyph up and rasterises it on a miss. Blanks and glyphs the atlas gave no place are
// stored too, with page -1, so they are not rasterised again. The reference holds until glyphs_ is
// cleared.
const TextPainter::Glyph& TextPainter::glyph(char32_t c, int pixelSize, bool bold) const {
  const uint64_t key = glyphKey(c, pixelSize, bold);
  if (const auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  Glyph g;
  const GlyphBitmap bitmap = (bold ? bold_ : regular_).render(c, pixelSize);
  if (bitmap.width > 0 && bitmap.height > 0) {
    std::vector<uint8_t> rgba(static_cast<size_t>(bitmap.width * bitmap.height) * 4, 255);
    // The colour stays white and only alpha carries the coverage, so one stored glyph serves text
    // of every colour.
    for (size_t i = 0; i < bitmap.coverage.size(); ++i) rgba[i * 4 + 3] = bitmap.coverage[i];
    const Atlas::Place p = atlas_.add(bitmap.width, bitmap.height, rgba.data());
    if (p.page >= 0) {
      g.page = p.page;
      g.source = p.source;
      g.left = bitmap.left;
      g.top = bitmap.top;
    }
  }
  return glyphs_.emplace(key, g).first->second;
}

// A hit returns the stored layout without looking at the other arguments, so the key must cover
// whatever changes the result.
const view::TextLayout& TextPainter::layout(const std::u32string& text, int boxWidth, int boxHeight, float size,
                                            const view::TextOptions& options, const std::string& key) const {
  if (const auto it = layouts_.find(key); it != layouts_.end()) return it->second;
  // Clearing comes before the insert, so the reference returned below stays good; one from an
  // earlier call may not.
  if (layouts_.size() >= kMaxLayouts) layouts_.clear();
  const FontFace& face = options.bold ? bold_ : regular_;
  return layouts_
      .emplace(key, view::fitText(text, static_cast<float>(boxWidth), static_cast<float>(boxHeight), size, face, options))
      .first->second;
}

float TextPainter::measure(const std::string& utf8, float pixelHeight, bool bold) const {
  const FontFace& face = bold ? bold_ : regular_;
  float widest = 0;
  // The huge box leaves the size to pixelHeight alone. Nothing is cached here, so each call lays
  // the text out again.
  for (const view::TextLine& line :
       view::fitText(view::decodeUtf8(utf8), 1e9f, 1e9f, pixelHeight, face, view::TextOptions{view::TextAlign::Left, false}).lines)
    widest = std::max(widest, line.width);
  return widest;
}

void TextPainter::draw(const std::string& utf8, const Rect& box, Rgba colour, float pixelHeight, bool centred,
                       const Rect* clip) const {
  view::TextOptions options;
  options.align = centred ? view::TextAlign::Centre : view::TextAlign::Left;
  draw(utf8, box, colour, pixelHeight, options, clip);
}

void TextPainter::draw(const std::string& utf8, const Rect& box, Rgba colour, float pixelHeight,
                       const view::TextOptions& options, const Rect* clip) const {
  if (utf8.empty() || pixelHeight < 1 || box.empty() || colour.a == 0) return;
  // A glyph must fit an atlas page with room to spare.
  const float size = std::min(pixelHeight, static_cast<float>(kPageSize / 3));
  // Colour and clip stay out of the key because they matter only when the glyphs are queued.
  const std::string key = utf8 + '\x1F' + std::to_string(box.width()) + 'x' + std::to_string(box.height()) + '@' +
                          std::to_string(size) + (options.wrap ? 'w' : '-') + (options.keepEnd ? 'e' : '-') +
                          (options.bold ? 'b' : '-') + std::to_string(options.minSize);
  const view::TextLayout& laid = layout(view::decodeUtf8(utf8), box.width(), box.height(), size, options, key);
  const FontFace& face = options.bold ? bold_ : regular_;
  const int px = static_cast<int>(laid.size);
  const std::vector<view::PlacedCharacter> placed =
      view::placeText(laid, static_cast<float>(box.width()), static_cast<float>(box.height()), options.align, face);
  // Glyphs go into the atlas before any is drawn, so no page goes under a queued glyph.
  if (atlas_.full()) {
    // Quads already queued still point at the atlas pages, so they are drawn before the pages go.
    // The glyph map is emptied with the atlas because its entries name places in it.
    overlay_.flush();
    atlas_.clear();
    glyphs_.clear();
  }
  // Pointers into glyphs_ survive later inserts, since an unordered_map keeps its elements in
  // place even when it rehashes.
  std::vector<const Glyph*> glyphs;
  glyphs.reserve(placed.size());
  for (const view::PlacedCharacter& p : placed) glyphs.push_back(&glyph(p.c, px, options.bold));
  for (size_t i = 0; i < placed.size(); ++i) {
    const Glyph& g = *glyphs[i];
    // A skipped blank still keeps its space, as each position comes from the placed text.
    if (g.page < 0 || static_cast<size_t>(g.page) >= atlas_.pages()) continue;
    const int penX = box.x0 + static_cast<int>(std::lround(placed[i].x));
    // Offsets are rounded to whole pixels, so glyphs are not resampled. With box.y0 at 100, a
    // baseline of 20.4 gives 120, and a glyph whose top is 15 is drawn from y 105.
    const int baseline = box.y0 + static_cast<int>(std::lround(placed[i].baseline));
    overlay_.image(atlas_.page(g.page), g.source, penX + g.left, baseline - g.top, colour, clip);
  }
}

}  // namespace duelrun::render
