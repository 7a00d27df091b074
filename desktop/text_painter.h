// Readable text at any size from Irrlicht's built-in bitmap font: each glyph is
// blitted scaled, so labels and buttons read on a phone-sized canvas.
#pragma once

#include <map>
#include <string>

#include <irrlicht.h>

namespace duelrun::desktop {

class TextPainter {
 public:
  TextPainter(irr::video::IVideoDriver* driver, irr::gui::IGUIEnvironment* gui);

  // Width in pixels of `utf8` drawn `pixelHeight` tall (the widest line).
  float measure(const std::string& utf8, float pixelHeight) const;
  // Draws `utf8` (lines split at '\n') centred in `box`, or from its left edge when
  // `centred` is false; shrinks the text to fit the box.
  void draw(const std::string& utf8, const irr::core::rect<irr::s32>& box, irr::video::SColor colour, float pixelHeight,
            bool centred = true, const irr::core::rect<irr::s32>* clip = nullptr) const;

 private:
  struct Glyph {
    irr::video::ITexture* texture = nullptr;
    irr::core::rect<irr::s32> source;
  };
  Glyph glyph(wchar_t c) const;
  // The software renderer ignores the colour of a scaled blit, so each text colour
  // gets its own copy of the font's texture.
  irr::video::ITexture* tinted(irr::video::ITexture* base, irr::video::SColor colour) const;
  float lineWidth(const std::wstring& line, float scale) const;

  irr::video::IVideoDriver* driver_;
  irr::gui::IGUIFontBitmap* font_ = nullptr;
  irr::gui::IGUIFont* plain_ = nullptr;
  float glyphHeight_ = 14;
  irr::s32 kerning_ = 0;
  mutable std::map<std::pair<irr::video::ITexture*, irr::u32>, irr::video::ITexture*> tints_;
};

std::wstring utf8ToWide(const std::string& utf8);

}  // namespace duelrun::desktop
