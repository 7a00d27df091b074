// Readable text at any size from Irrlicht's built-in bitmap font: each glyph is
// blitted scaled, so labels and buttons read on a phone-sized canvas.
#include "desktop/text_painter.h"

#include <algorithm>
#include <vector>

namespace duelrun::desktop {

using irr::s32;
using irr::core::rect;

std::wstring utf8ToWide(const std::string& utf8) {
  std::wstring out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= utf8.size()) {
      out += L'?';
      ++i;
      continue;
    }
    unsigned long code = extra == 0 ? c : (c & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]) & 0x3F);
    out += static_cast<wchar_t>(code);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

namespace {

std::vector<std::wstring> lines(const std::wstring& text) {
  std::vector<std::wstring> out(1);
  for (wchar_t c : text) {
    if (c == L'\n')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

}  // namespace

TextPainter::TextPainter(irr::video::IVideoDriver* driver, irr::gui::IGUIEnvironment* gui) : driver_(driver) {
  plain_ = gui->getBuiltInFont();
  if (plain_ && plain_->getType() == irr::gui::EGFT_BITMAP) font_ = static_cast<irr::gui::IGUIFontBitmap*>(plain_);
  if (plain_) {
    glyphHeight_ = static_cast<float>(std::max<irr::u32>(1, plain_->getDimension(L"Ag").Height));
    kerning_ = plain_->getKerningWidth();
  }
}

TextPainter::Glyph TextPainter::glyph(wchar_t c) const {
  Glyph g;
  if (!font_) return g;
  irr::gui::IGUISpriteBank* bank = font_->getSpriteBank();
  const irr::u32 index = font_->getSpriteNoFromChar(&c);
  if (!bank || index >= bank->getSprites().size()) return g;
  const irr::gui::SGUISprite& sprite = bank->getSprites()[index];
  if (sprite.Frames.empty()) return g;
  const irr::gui::SGUISpriteFrame& frame = sprite.Frames[0];
  if (frame.rectNumber >= bank->getPositions().size()) return g;
  g.texture = bank->getTexture(frame.textureNumber);
  g.source = bank->getPositions()[frame.rectNumber];
  return g;
}

irr::video::ITexture* TextPainter::tinted(irr::video::ITexture* base, irr::video::SColor colour) const {
  const auto key = std::make_pair(base, colour.color);
  if (auto it = tints_.find(key); it != tints_.end()) return it->second;
  // Few colours are ever used; a runaway caller still cannot exhaust memory.
  if (tints_.size() > 64) return base;
  irr::video::IImage* image = driver_->createImage(base, irr::core::position2d<s32>(0, 0), base->getSize());
  if (!image) return base;
  const irr::core::dimension2d<irr::u32> size = image->getDimension();
  for (irr::u32 y = 0; y < size.Height; ++y)
    for (irr::u32 x = 0; x < size.Width; ++x) {
      const irr::video::SColor p = image->getPixel(x, y);
      image->setPixel(x, y,
                      irr::video::SColor(p.getAlpha() * colour.getAlpha() / 255, p.getRed() * colour.getRed() / 255,
                                         p.getGreen() * colour.getGreen() / 255, p.getBlue() * colour.getBlue() / 255));
    }
  const std::string name = "duelrun-font-" + std::to_string(tints_.size());
  irr::video::ITexture* texture = driver_->addTexture(name.c_str(), image);
  image->drop();
  if (!texture) return base;
  tints_[key] = texture;
  return texture;
}

float TextPainter::lineWidth(const std::wstring& line, float scale) const {
  float w = 0;
  for (wchar_t c : line) w += static_cast<float>(glyph(c).source.getWidth() + kerning_) * scale;
  return w;
}

float TextPainter::measure(const std::string& utf8, float pixelHeight) const {
  float widest = 0;
  for (const std::wstring& line : lines(utf8ToWide(utf8))) widest = std::max(widest, lineWidth(line, pixelHeight / glyphHeight_));
  return widest;
}

void TextPainter::draw(const std::string& utf8, const rect<s32>& box, irr::video::SColor colour, float pixelHeight, bool centred,
                       const rect<s32>* clip) const {
  if (utf8.empty() || pixelHeight < 1) return;
  const std::vector<std::wstring> all = lines(utf8ToWide(utf8));
  // Shrink to fit, as a phone's best-fit text does, but never below legible.
  float height = pixelHeight;
  const float widest = measure(utf8, height);
  if (widest > static_cast<float>(box.getWidth()) && widest > 0)
    height = std::max(8.0f, height * static_cast<float>(box.getWidth()) / widest);
  const float lineStep = height * 1.15f;
  if (lineStep * static_cast<float>(all.size()) > static_cast<float>(box.getHeight()) && box.getHeight() > 0)
    height = std::max(8.0f, static_cast<float>(box.getHeight()) / (1.15f * static_cast<float>(all.size())));
  const float scale = height / glyphHeight_;
  const float step = height * 1.15f;

  float y = static_cast<float>(box.UpperLeftCorner.Y) +
            (static_cast<float>(box.getHeight()) - step * static_cast<float>(all.size())) / 2 + (step - height) / 2;
  for (const std::wstring& line : all) {
    float x = centred ? static_cast<float>(box.UpperLeftCorner.X) + (static_cast<float>(box.getWidth()) - lineWidth(line, scale)) / 2
                      : static_cast<float>(box.UpperLeftCorner.X);
    for (wchar_t c : line) {
      const Glyph g = glyph(c);
      const float w = static_cast<float>(g.source.getWidth()) * scale;
      if (g.texture) {
        const rect<s32> dest(static_cast<s32>(x), static_cast<s32>(y), static_cast<s32>(x + w + 0.5f),
                             static_cast<s32>(y + static_cast<float>(g.source.getHeight()) * scale + 0.5f));
        driver_->draw2DImage(tinted(g.texture, colour), dest, g.source, clip, nullptr, true);
      }
      x += w + static_cast<float>(kerning_) * scale;
    }
    y += step;
  }
}

}  // namespace duelrun::desktop
