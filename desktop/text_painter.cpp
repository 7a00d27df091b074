// Draws text with a TrueType face through glyph atlases.
//
// An atlas page is a square texture of white pixels whose alpha is the glyph's
// coverage, filled shelf by shelf as new (glyph, size) pairs are first drawn. Blits are
// unscaled and take the text's colour as their modulation colour, which both the
// software renderer and OpenGL honour for unscaled 2D images. Pages and layouts are
// dropped all at once when they grow past their bounds (a window resized many times).
#include "desktop/text_painter.h"

#include <algorithm>
#include <cmath>

namespace duelrun::desktop {

using irr::s32;
using irr::core::rect;

namespace {

// Checked in draw() before a text's glyphs are gathered, not in newPage(), so a single long text
// may push the count past this number.
constexpr size_t kMaxPages = 24;
constexpr size_t kMaxLayouts = 4096;
constexpr int kGap = 1;  // empty pixels around each glyph, so filtering never bleeds a neighbour in

// Packs the three values into separate bit ranges: bold in bit 63, size from bit 32, the code
// point in the low 32 bits. Bold 'A' (0x41) at 20 pixels gives 0x8000001400000041. The size must
// not be negative, or its sign bits would spill into the bold bit.
uint64_t glyphKey(char32_t c, int size, bool bold) {
  return (static_cast<uint64_t>(bold) << 63) | (static_cast<uint64_t>(size) << 32) | static_cast<uint64_t>(c);
}

}  // namespace

TextPainter::TextPainter(irr::video::IVideoDriver* driver, FontFace& regular, FontFace& bold)
    : driver_(driver), regular_(regular), bold_(bold) {
  // Both sides must allow 1024, otherwise the 512 default stays. The choice also limits type size,
  // as draw() caps it at a third of the page: 341 or 170 pixels.
  const irr::core::dimension2du largest = driver_->getMaxTextureSize();
  if (largest.Width >= 1024 && largest.Height >= 1024) pageSize_ = 1024;
}

// Ends the life of every AtlasGlyph reference handed out by glyph(). Layouts stay, since they hold
// no atlas positions, and pagesMade_ keeps counting so later pages get fresh names.
void TextPainter::clear() const {
  for (const Page& p : pages_)
    if (p.texture) driver_->removeTexture(p.texture);
  pages_.clear();
  glyphs_.clear();
}

bool TextPainter::newPage() const {
  // The creation flags belong to the driver and affect other textures too, so they are saved here
  // and put back before the failure check can return.
  const bool mipMaps = driver_->getTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS);
  const bool always32 = driver_->getTextureCreationFlag(irr::video::ETCF_ALWAYS_32_BIT);
  driver_->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, false);
  driver_->setTextureCreationFlag(irr::video::ETCF_ALWAYS_32_BIT, true);
  const std::string name = "duelrun-glyphs-" + std::to_string(pagesMade_++);
  const auto side = static_cast<irr::u32>(pageSize_);
  irr::video::ITexture* texture =
      driver_->addTexture(irr::core::dimension2du(side, side), name.c_str(), irr::video::ECF_A8R8G8B8);
  driver_->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, mipMaps);
  driver_->setTextureCreationFlag(irr::video::ETCF_ALWAYS_32_BIT, always32);
  if (!texture) return false;
  // Transparent white everywhere, so the edges of a glyph blend towards its own colour.
  if (void* data = texture->lock(irr::video::ETLM_WRITE_ONLY)) {
    // Rows are stepped by the pitch in bytes, which may be more than the width times the pixel
    // size.
    const irr::u32 pitch = texture->getPitch();
    const irr::core::dimension2du size = texture->getSize();
    for (irr::u32 y = 0; y < size.Height; ++y) {
      auto* row = static_cast<irr::u8*>(data) + y * pitch;
      // The other branch writes 16-bit pixels with a single alpha bit; 0x7FFF is white with that
      // bit clear.
      if (texture->getColorFormat() == irr::video::ECF_A8R8G8B8)
        std::fill_n(reinterpret_cast<irr::u32*>(row), size.Width, 0x00FFFFFFu);
      else
        std::fill_n(reinterpret_cast<irr::u16*>(row), size.Width, static_cast<irr::u16>(0x7FFF));
    }
    texture->unlock();
  }
  pages_.push_back({texture, 0, 0, 0});
  return true;
}

// Reserves a cell in the last page only; gaps left on earlier pages are not revisited. On a fresh
// page a 30 x 40 glyph takes a 32 x 42 cell, its pixels start at (1, 1) and the next cell begins
// at cursorX 32. Returns false when the cell is larger than a page or no page can be made.
bool TextPainter::place(int width, int height, int& page, int& x, int& y) const {
  const int w = width + 2 * kGap, h = height + 2 * kGap;
  if (w > pageSize_ || h > pageSize_) return false;
  // The second attempt meets a fresh page, where the size check above guarantees the cell fits.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (pages_.empty() && !newPage()) return false;
    Page& p = pages_.back();
    // The row is full: the next shelf starts below the tallest cell of this one, so no cells
    // overlap.
    if (p.cursorX + w > pageSize_) {
      p.shelfY += p.shelfHeight;
      p.cursorX = 0;
      p.shelfHeight = 0;
    }
    if (p.shelfY + h <= pageSize_) {
      page = static_cast<int>(pages_.size()) - 1;
      x = p.cursorX + kGap;
      y = p.shelfY + kGap;
      p.cursorX += w;
      p.shelfHeight = std::max(p.shelfHeight, h);
      return true;
    }
    if (!newPage()) return false;
  }
  return false;
}

void TextPainter::upload(const GlyphBitmap& bitmap, const Page& page, int x, int y) const {
  // Read-write, because the page already holds other glyphs whose pixels must survive the lock.
  void* data = page.texture->lock(irr::video::ETLM_READ_WRITE);
  if (!data) return;
  const irr::u32 pitch = page.texture->getPitch();
  const bool wide = page.texture->getColorFormat() == irr::video::ECF_A8R8G8B8;
  for (int row = 0; row < bitmap.height; ++row) {
    auto* line = static_cast<irr::u8*>(data) + static_cast<irr::u32>(y + row) * pitch;
    for (int col = 0; col < bitmap.width; ++col) {
      const irr::u32 a = bitmap.coverage[static_cast<size_t>(row * bitmap.width + col)];
      // With one alpha bit, coverage is cut at half: 127 becomes transparent, 128 opaque.
      if (wide)
        reinterpret_cast<irr::u32*>(line)[x + col] = (a << 24) | 0x00FFFFFFu;
      else
        reinterpret_cast<irr::u16*>(line)[x + col] = static_cast<irr::u16>((a >= 128 ? 0x8000 : 0) | 0x7FFF);
    }
  }
  page.texture->unlock();
}

// Blanks and glyphs that place() turned down are cached too, with page -1, so they are not
// rendered again until clear(). The returned reference survives later insertions, because
// unordered_map never moves its elements.
const TextPainter::AtlasGlyph& TextPainter::glyph(char32_t c, int pixelSize, bool bold) const {
  const uint64_t key = glyphKey(c, pixelSize, bold);
  if (const auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  AtlasGlyph g;
  const GlyphBitmap bitmap = (bold ? bold_ : regular_).render(c, pixelSize);
  int page = -1, x = 0, y = 0;
  if (bitmap.width > 0 && bitmap.height > 0 && place(bitmap.width, bitmap.height, page, x, y)) {
    upload(bitmap, pages_[static_cast<size_t>(page)], x, y);
    g.page = page;
    g.source = rect<s32>(x, y, x + bitmap.width, y + bitmap.height);
    g.left = bitmap.left;
    g.top = bitmap.top;
  }
  return glyphs_.emplace(key, g).first->second;
}

// A hit is decided by `key` alone, so the key must cover every input that changes the result. The
// reference lasts only until a later call empties the full cache.
const TextLayout& TextPainter::layout(const std::u32string& text, int boxWidth, int boxHeight, float size,
                                      const TextOptions& options, const std::string& key) const {
  if (const auto it = layouts_.find(key); it != layouts_.end()) return it->second;
  if (layouts_.size() >= kMaxLayouts) layouts_.clear();
  const FontFace& face = options.bold ? bold_ : regular_;
  return layouts_
      .emplace(key, fitText(text, static_cast<float>(boxWidth), static_cast<float>(boxHeight), size, face, options))
      .first->second;
}

// Bypasses the layout cache. The huge box leaves no reason to shrink the text, and with wrap off
// only '\n' starts a new line.
float TextPainter::measure(const std::string& utf8, float pixelHeight, bool bold) const {
  const FontFace& face = bold ? bold_ : regular_;
  float widest = 0;
  for (const TextLine& line : fitText(decodeUtf8(utf8), 1e9f, 1e9f, pixelHeight, face, TextOptions{TextAlign::Left, false}).lines)
    widest = std::max(widest, line.width);
  return widest;
}

void TextPainter::draw(const std::string& utf8, const rect<s32>& box, irr::video::SColor colour, float pixelHeight, bool centred,
                       const rect<s32>* clip) const {
  // Only the alignment is set here; wrapping, the regular face and the default smallest size come
  // from TextOptions.
  TextOptions options;
  options.align = centred ? TextAlign::Centre : TextAlign::Left;
  draw(utf8, box, colour, pixelHeight, options, clip);
}

void TextPainter::draw(const std::string& utf8, const rect<s32>& box, irr::video::SColor colour, float pixelHeight,
                       const TextOptions& options, const rect<s32>* clip) const {
  if (utf8.empty() || pixelHeight < 1 || box.getWidth() <= 0 || box.getHeight() <= 0 || colour.getAlpha() == 0) return;
  // A glyph must fit an atlas page with room to spare.
  const float size = std::min(pixelHeight, static_cast<float>(pageSize_ / 3));
  const std::string key = utf8 + '\x1F' + std::to_string(box.getWidth()) + 'x' + std::to_string(box.getHeight()) + '@' +
                          std::to_string(size) + (options.wrap ? 'w' : '-') + (options.keepEnd ? 'e' : '-') +
                          (options.bold ? 'b' : '-') + std::to_string(options.minSize);
  const TextLayout& laid = layout(decodeUtf8(utf8), box.getWidth(), box.getHeight(), size, options, key);
  const FontFace& face = options.bold ? bold_ : regular_;
  const int px = static_cast<int>(laid.size);
  const std::vector<PlacedCharacter> placed =
      placeText(laid, static_cast<float>(box.getWidth()), static_cast<float>(box.getHeight()), options.align, face);
  // Glyphs go into the atlas before any is drawn, so no page changes under a drawn glyph;
  // the atlas is emptied, when full, only before that.
  if (pages_.size() + 1 >= kMaxPages) clear();
  // Pointers into glyphs_ stay valid while glyph() adds entries, but not across clear().
  std::vector<const AtlasGlyph*> glyphs;
  glyphs.reserve(placed.size());
  for (const PlacedCharacter& p : placed) glyphs.push_back(&glyph(p.c, px, options.bold));
  for (size_t i = 0; i < placed.size(); ++i) {
    const AtlasGlyph& g = *glyphs[i];
    if (g.page < 0 || static_cast<size_t>(g.page) >= pages_.size()) continue;
    // Rounded to whole pixels to keep the unscaled blit sharp. With the box at x 100, a pen at
    // 12.4 and left 1, the glyph lands at 113.
    const s32 penX = box.UpperLeftCorner.X + static_cast<s32>(std::lround(placed[i].x));
    const s32 baseline = box.UpperLeftCorner.Y + static_cast<s32>(std::lround(placed[i].baseline));
    // `top` counts upwards from the baseline while y runs down, hence the subtraction.
    driver_->draw2DImage(pages_[static_cast<size_t>(g.page)].texture,
                         irr::core::position2d<s32>(penX + g.left, baseline - g.top), g.source, clip, colour, true);
  }
}

}  // namespace duelrun::desktop
