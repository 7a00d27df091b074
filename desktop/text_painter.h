// Draws text with a TrueType face: each glyph rendered once at the pixel size it is
// drawn at into a glyph atlas (textures shared by many glyphs), and blitted unscaled
// in the text's colour, so type is crisp at every window size. Layout is text_layout's.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <irrlicht.h>

#include "desktop/font_face.h"
#include "view/text_layout.h"

namespace duelrun::desktop {

using namespace duelrun::view;

class TextPainter {
 public:
  // The faces must outlive the painter; `bold` may be `regular`.
  TextPainter(irr::video::IVideoDriver* driver, FontFace& regular, FontFace& bold);
  TextPainter(const TextPainter&) = delete;
  TextPainter& operator=(const TextPainter&) = delete;

  // Width in pixels of `utf8` drawn `pixelHeight` pixels to the em (the widest line).
  float measure(const std::string& utf8, float pixelHeight, bool bold = false) const;
  // Draws `utf8` in `box` at the largest size up to `pixelHeight` at which it fits,
  // wrapped as `options` say; `clip`, when given, bounds what is drawn.
  void draw(const std::string& utf8, const irr::core::rect<irr::s32>& box, irr::video::SColor colour, float pixelHeight,
            const TextOptions& options, const irr::core::rect<irr::s32>* clip = nullptr) const;
  // The same, wrapped, centred in `box` or from its left edge.
  void draw(const std::string& utf8, const irr::core::rect<irr::s32>& box, irr::video::SColor colour, float pixelHeight,
            bool centred = true, const irr::core::rect<irr::s32>* clip = nullptr) const;

 private:
  struct AtlasGlyph {
    int page = -1;  // -1: nothing to draw (a blank)
    irr::core::rect<irr::s32> source;
    int left = 0, top = 0;
  };
  struct Page {
    irr::video::ITexture* texture = nullptr;
    int cursorX = 0, shelfY = 0, shelfHeight = 0;
  };

  const AtlasGlyph& glyph(char32_t c, int pixelSize, bool bold) const;
  bool place(int width, int height, int& page, int& x, int& y) const;
  bool newPage() const;
  void upload(const GlyphBitmap& bitmap, const Page& page, int x, int y) const;
  void clear() const;
  const TextLayout& layout(const std::u32string& text, int boxWidth, int boxHeight, float size, const TextOptions& options,
                           const std::string& key) const;

  irr::video::IVideoDriver* driver_;
  FontFace& regular_;
  FontFace& bold_;
  int pageSize_ = 512;
  // Glyph atlases and layouts are caches that drawing fills; they never change what is drawn.
  mutable std::vector<Page> pages_;
  mutable std::unordered_map<uint64_t, AtlasGlyph> glyphs_;
  mutable std::unordered_map<std::string, TextLayout> layouts_;
  mutable int pagesMade_ = 0;
};

}  // namespace duelrun::desktop
