// Draws text with TrueType faces: each glyph rasterised once at the pixel size it is
// drawn at into a glyph atlas, and drawn unscaled in the text's colour, so type is crisp
// at every window size. Layout (wrap, best fit) is view/text_layout's.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "render/atlas.h"
#include "render/font.h"
#include "render/overlay.h"
#include "view/text_layout.h"

namespace duelrun::render {

class TextPainter {
 public:
  // The faces must outlive the painter; `bold` may be `regular`.
  TextPainter(Overlay& overlay, FontFace& regular, FontFace& bold);
  TextPainter(const TextPainter&) = delete;
  TextPainter& operator=(const TextPainter&) = delete;

  // Width in pixels of `utf8` drawn `pixelHeight` pixels to the em (the widest line).
  float measure(const std::string& utf8, float pixelHeight, bool bold = false) const;
  // Draws `utf8` in `box` at the largest size up to `pixelHeight` at which it fits,
  // wrapped as `options` say; `clip`, when given, bounds what is drawn.
  void draw(const std::string& utf8, const Rect& box, Rgba colour, float pixelHeight, const view::TextOptions& options,
            const Rect* clip = nullptr) const;
  // The same, wrapped, centred in `box` or from its left edge.
  void draw(const std::string& utf8, const Rect& box, Rgba colour, float pixelHeight, bool centred = true,
            const Rect* clip = nullptr) const;

 private:
  struct Glyph {
    int page = -1;  // -1: nothing to draw (a blank)
    Rect source;
    int left = 0, top = 0;
  };
  const Glyph& glyph(char32_t c, int pixelSize, bool bold) const;
  const view::TextLayout& layout(const std::u32string& text, int boxWidth, int boxHeight, float size,
                                 const view::TextOptions& options, const std::string& key) const;

  Overlay& overlay_;
  FontFace& regular_;
  FontFace& bold_;
  // Glyph atlases and layouts are caches that drawing fills; they never change what is drawn.
  mutable Atlas atlas_;
  mutable std::unordered_map<uint64_t, Glyph> glyphs_;
  mutable std::unordered_map<std::string, view::TextLayout> layouts_;
};

}  // namespace duelrun::render
