// Draws the interface widgets of a view over the world, back to front: panels and
// images as coloured areas, vector icons and turning character figures, dialogs opaque
// over a dimmed screen, buttons that look pressed and disabled, sliders, toggles, text
// inputs with a caret, and text.
//
// Icons and figures are pictures in textures of their own, power-of-two sized, drawn
// unscaled: icons white with their coverage in alpha, tinted by the blit's colour as
// glyphs are; figures in their own colours, drawn again whenever the clock moves.
#include "desktop/widget_renderer.h"

#include <algorithm>
#include <cmath>

#include "view/figure/portrait.h"
#include "view/icons.h"
#include "view/screen_layers.h"

namespace duelrun::desktop {

using irr::s32;
using irr::core::rect;
using irr::video::SColor;

namespace {

irr::u32 byte(float c) { return static_cast<irr::u32>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); }
SColor toColour(const ViewColour& c) { return SColor(byte(c.a), byte(c.r), byte(c.g), byte(c.b)); }

SColor scaled(SColor c, float f) {
  return SColor(c.getAlpha(), byte(static_cast<float>(c.getRed()) / 255 * f), byte(static_cast<float>(c.getGreen()) / 255 * f),
                byte(static_cast<float>(c.getBlue()) / 255 * f));
}

// A disabled control: its colour drained towards grey and half see-through.
SColor disabled(SColor c) {
  const irr::u32 grey = (c.getRed() + c.getGreen() + c.getBlue()) / 3;
  return SColor(c.getAlpha() / 2 + 20, (c.getRed() + grey * 3) / 4, (c.getGreen() + grey * 3) / 4, (c.getBlue() + grey * 3) / 4);
}

const SColor kButton(255, 66, 133, 244);
const SColor kAccent(255, 255, 196, 0);
const SColor kField(255, 250, 250, 250);
const SColor kInk(255, 30, 30, 36);

// How each kind of widget sets its text: captions and titles bold, labels and typed
// text from the left edge, typed text on one line that keeps its end (the caret) in view.
constexpr float kTitleSize = 60;  // reference pixels: titles and big figures

TextOptions plainText(float fontSize) {
  TextOptions o;
  o.bold = fontSize >= kTitleSize;
  return o;
}
TextOptions captionText() {
  TextOptions o;
  o.bold = true;
  return o;
}
TextOptions labelText() {
  TextOptions o;
  o.align = TextAlign::Left;
  return o;
}
TextOptions typedText() {
  TextOptions o;
  o.align = TextAlign::Left;
  o.wrap = false;
  o.keepEnd = true;
  return o;
}

constexpr size_t kMaxIcons = 256;
constexpr float kTurnRate = 0.7f;  // radians a second of a card's figure
const SColor kPlaceholder(255, 70, 78, 100);
const SColor kLockColour(255, 235, 235, 240);

int powerOfTwo(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

// "figure:N" or "figure:N:locked".
bool figureSprite(const std::string& sprite, int& number, bool& locked) {
  const std::string prefix = "figure:";
  if (sprite.compare(0, prefix.size(), prefix) != 0 || sprite.size() < prefix.size() + 1) return false;
  const char digit = sprite[prefix.size()];
  if (digit < '1' || digit > '5') return false;
  const std::string rest = sprite.substr(prefix.size() + 1);
  if (!rest.empty() && rest != ":locked") return false;
  number = digit - '0';
  locked = !rest.empty();
  return true;
}

// The largest square centred in `r`.
rect<s32> square(const rect<s32>& r, float fraction = 1) {
  const s32 side = static_cast<s32>(static_cast<float>(std::min(r.getWidth(), r.getHeight())) * fraction);
  const irr::core::position2d<s32> c = r.getCenter();
  return rect<s32>(c.X - side / 2, c.Y - side / 2, c.X - side / 2 + side, c.Y - side / 2 + side);
}

}  // namespace

WidgetRenderer::~WidgetRenderer() {
  for (auto* cache : {&icons_, &figures_})
    for (auto& [key, s] : *cache)
      if (s.texture) driver_->removeTexture(s.texture);
}

WidgetRenderer::Sprite* WidgetRenderer::texture(std::unordered_map<std::string, Sprite>& cache, const std::string& key,
                                                int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  auto it = cache.find(key);
  if (it != cache.end() && it->second.width == width && it->second.height == height) return &it->second;
  if (it != cache.end()) {
    if (it->second.texture) driver_->removeTexture(it->second.texture);
    cache.erase(it);
  }
  if (&cache == &icons_ && icons_.size() >= kMaxIcons) {
    for (auto& [k, s] : icons_)
      if (s.texture) driver_->removeTexture(s.texture);
    icons_.clear();
  }
  const bool mipMaps = driver_->getTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS);
  const bool always32 = driver_->getTextureCreationFlag(irr::video::ETCF_ALWAYS_32_BIT);
  driver_->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, false);
  driver_->setTextureCreationFlag(irr::video::ETCF_ALWAYS_32_BIT, true);
  const std::string name = "duelrun-sprite-" + std::to_string(texturesMade_++);
  irr::video::ITexture* t = driver_->addTexture(
      irr::core::dimension2du(static_cast<irr::u32>(powerOfTwo(width)), static_cast<irr::u32>(powerOfTwo(height))), name.c_str(),
      irr::video::ECF_A8R8G8B8);
  driver_->setTextureCreationFlag(irr::video::ETCF_CREATE_MIP_MAPS, mipMaps);
  driver_->setTextureCreationFlag(irr::video::ETCF_ALWAYS_32_BIT, always32);
  if (!t) return nullptr;
  if (t->getColorFormat() != irr::video::ECF_A8R8G8B8 || t->getSize().Width < static_cast<irr::u32>(width) ||
      t->getSize().Height < static_cast<irr::u32>(height)) {
    driver_->removeTexture(t);
    return nullptr;
  }
  return &cache.emplace(key, Sprite{t, width, height, -1}).first->second;
}

// Writes a picture into the texture's corner: `argb` as it is, or white with `alpha`.
void WidgetRenderer::upload(Sprite& s, const uint32_t* argb, const uint8_t* alpha) {
  void* data = s.texture->lock(irr::video::ETLM_WRITE_ONLY);
  if (!data) return;
  const irr::u32 pitch = s.texture->getPitch();
  const irr::core::dimension2du size = s.texture->getSize();
  for (irr::u32 y = 0; y < size.Height; ++y) {
    auto* row = reinterpret_cast<irr::u32*>(static_cast<irr::u8*>(data) + y * pitch);
    for (irr::u32 x = 0; x < size.Width; ++x) {
      const bool inside = x < static_cast<irr::u32>(s.width) && y < static_cast<irr::u32>(s.height);
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(s.width) + x;
      row[x] = !inside ? 0x00FFFFFFu : argb ? argb[at] : (static_cast<irr::u32>(alpha[at]) << 24 | 0x00FFFFFFu);
    }
  }
  s.texture->unlock();
}

void WidgetRenderer::blit(const Sprite& s, const rect<s32>& r, SColor colour) {
  driver_->draw2DImage(s.texture, r.UpperLeftCorner, rect<s32>(0, 0, s.width, s.height), &clip_, colour, true);
}

void WidgetRenderer::icon(const std::string& name, const rect<s32>& r, SColor colour) {
  const int w = r.getWidth(), h = r.getHeight();
  const std::string key = name + '@' + std::to_string(w) + 'x' + std::to_string(h);
  Sprite* s = texture(icons_, key, w, h);
  if (!s) return;
  if (s->drawnAt < 0) {
    const std::vector<uint8_t> mask = icons::coverage(name, w, h);
    upload(*s, nullptr, mask.data());
    s->drawnAt = 0;
  }
  blit(*s, r, colour);
}

void WidgetRenderer::figure(const WidgetView& w, int number, bool locked, const rect<s32>& r, double clock) {
  Sprite* s = texture(figures_, std::to_string(w.object), r.getWidth(), r.getHeight());
  if (!s) return;
  if (s->drawnAt != clock) {
    const figure::Picture p = figure::portrait(number, static_cast<float>(std::fmod(clock * kTurnRate, 6.283185307)), s->width,
                                               s->height, locked);
    upload(*s, p.argb.data(), nullptr);
    s->drawnAt = clock;
  }
  blit(*s, r, SColor(255, 255, 255, 255));
  if (locked) icon("lock", square(r, 0.36f), kLockColour);
}

// A picture the window does not know: a quiet card, never a blank white box.
void WidgetRenderer::placeholder(const rect<s32>& r) {
  fill(r, kPlaceholder);
  outline(r, scaled(kPlaceholder, 1.35f), std::max(1, r.getWidth() / 60));
}

bool WidgetRenderer::sprite(const WidgetView& w, const rect<s32>& r, SColor colour, double clock) {
  if (w.sprite.empty()) return false;
  const std::string iconPrefix = "icon:";
  int number = 0;
  bool locked = false;
  if (w.sprite.compare(0, iconPrefix.size(), iconPrefix) == 0 && icons::known(w.sprite.substr(iconPrefix.size())))
    icon(w.sprite.substr(iconPrefix.size()), r, colour);
  else if (figureSprite(w.sprite, number, locked))
    figure(w, number, locked, r, clock);
  else
    placeholder(r);
  return true;
}

rect<s32> WidgetRenderer::toWindow(const ViewRect& r) const {
  return rect<s32>(static_cast<s32>(std::lround(layout_.toWindowX(r.x))), static_cast<s32>(std::lround(layout_.toWindowY(r.y + r.h))),
                   static_cast<s32>(std::lround(layout_.toWindowX(r.x + r.w))), static_cast<s32>(std::lround(layout_.toWindowY(r.y))));
}

void WidgetRenderer::fill(const rect<s32>& r, SColor c) {
  if (c.getAlpha() == 0) return;
  driver_->draw2DRectangle(c, r, &clip_);
}

void WidgetRenderer::outline(const rect<s32>& r, SColor c, int t) {
  const s32 x0 = r.UpperLeftCorner.X, y0 = r.UpperLeftCorner.Y, x1 = r.LowerRightCorner.X, y1 = r.LowerRightCorner.Y;
  fill(rect<s32>(x0, y0, x1, y0 + t), c);
  fill(rect<s32>(x0, y1 - t, x1, y1), c);
  fill(rect<s32>(x0, y0, x0 + t, y1), c);
  fill(rect<s32>(x1 - t, y0, x1, y1), c);
}

void WidgetRenderer::widget(const WidgetView& w, double clock) {
  const float s = layout_.scale();
  rect<s32> r = toWindow(w.rect);
  clip_ = toWindow(w.clip);
  clip_.clipAgainst(rect<s32>(layout_.left, layout_.top, layout_.left + layout_.width, layout_.top + layout_.height));
  if (r.getWidth() <= 0 || r.getHeight() <= 0) return;
  const int edge = std::max(1, static_cast<int>(std::lround(4 * s)));
  const float textSize = w.fontSize * s;
  SColor textColour = toColour(w.textColour);
  using K = WidgetView::Kind;

  switch (w.kind) {
    case K::Button: {
      if (!w.hasImage) {
        // A button with no image of its own is a touch area (the boot screen's
        // "Touch to Start" covers the whole screen): only its text shows.
        if (!w.interactable) textColour = disabled(textColour);
        if (w.pressed) textColour = scaled(textColour, 0.72f);
        if (w.hasText) text_.draw(w.text, r, textColour, textSize, captionText(), &clip_);
        return;
      }
      SColor face = toColour(w.imageColour);
      if (!w.interactable) {
        face = disabled(face);
        textColour = disabled(textColour);
      }
      if (!w.sprite.empty()) {
        // A picture button (an icon): the picture is the button, darker while held.
        if (w.pressed) face = scaled(face, 0.72f);
        sprite(w, r, face, clock);
        if (w.hasText) text_.draw(w.text, r, textColour, textSize, captionText(), &clip_);
        return;
      }
      if (w.pressed) {
        face = scaled(face, 0.72f);
        r += irr::core::position2d<s32>(0, edge);
      } else {
        // A shadow under a raised button; a pressed one sits down on it.
        fill(r + irr::core::position2d<s32>(0, edge), SColor(face.getAlpha() / 2, 0, 0, 0));
      }
      fill(r, face);
      outline(r, scaled(face, w.pressed ? 0.5f : 0.75f), edge / 2 + 1);
      if (w.hasText) {
        // Captions keep clear of the button's edge.
        const s32 pad = edge * 2;
        const rect<s32> inner(r.UpperLeftCorner.X + pad, r.UpperLeftCorner.Y + edge, r.LowerRightCorner.X - pad,
                              r.LowerRightCorner.Y - edge);
        text_.draw(w.text, inner, textColour, textSize, captionText(), &clip_);
      }
      return;
    }
    case K::Slider: {
      const s32 mid = (r.UpperLeftCorner.Y + r.LowerRightCorner.Y) / 2, half = std::max(2, r.getHeight() / 6);
      const rect<s32> track(r.UpperLeftCorner.X, mid - half, r.LowerRightCorner.X, mid + half);
      fill(track, SColor(255, 90, 90, 100));
      const s32 at = r.UpperLeftCorner.X + static_cast<s32>(std::lround(std::clamp(w.sliderValue, 0.0f, 1.0f) * static_cast<float>(r.getWidth())));
      fill(rect<s32>(track.UpperLeftCorner.X, track.UpperLeftCorner.Y, at, track.LowerRightCorner.Y),
           w.hasImage ? toColour(w.imageColour) : kButton);
      const s32 knob = std::max(4, r.getHeight() / 2);
      fill(rect<s32>(at - knob / 2, mid - knob, at + knob / 2, mid + knob), SColor(255, 245, 245, 245));
      outline(rect<s32>(at - knob / 2, mid - knob, at + knob / 2, mid + knob), SColor(255, 60, 60, 70), 1);
      return;
    }
    case K::Toggle: {
      if (w.hasImage) fill(r, toColour(w.imageColour));
      const s32 side = std::min(r.getHeight(), r.getWidth());
      const rect<s32> box(r.UpperLeftCorner.X, r.UpperLeftCorner.Y + (r.getHeight() - side) / 2, r.UpperLeftCorner.X + side,
                          r.UpperLeftCorner.Y + (r.getHeight() + side) / 2);
      fill(box, kField);
      outline(box, kInk, edge / 2 + 1);
      if (w.toggleOn) {
        const s32 inset = side / 4;
        fill(rect<s32>(box.UpperLeftCorner + irr::core::position2d<s32>(inset, inset), box.LowerRightCorner - irr::core::position2d<s32>(inset, inset)),
             kButton);
      }
      if (w.hasText) {
        const rect<s32> label(box.LowerRightCorner.X + side / 3, r.UpperLeftCorner.Y, r.LowerRightCorner.X, r.LowerRightCorner.Y);
        text_.draw(w.text, label, textColour, textSize, labelText(), &clip_);
      }
      return;
    }
    case K::TextInput: {
      fill(r, w.interactable ? kField : disabled(kField));
      outline(r, w.focused ? kButton : SColor(255, 120, 120, 130), w.focused ? edge : edge / 2 + 1);
      const s32 pad = edge * 3;
      const rect<s32> inner(r.UpperLeftCorner.X + pad, r.UpperLeftCorner.Y, r.LowerRightCorner.X - pad, r.LowerRightCorner.Y);
      const float size = std::min(textSize, static_cast<float>(r.getHeight()) * 0.6f);
      // The caret blinks twice a second while the field takes the keyboard.
      const bool caret = w.focused && std::fmod(clock, 1.0) < 0.5;
      const std::string shown = w.text + (caret ? "|" : "");
      text_.draw(shown, inner, w.hasText ? kInk : textColour, size, typedText(), &clip_);
      return;
    }
    case K::Rect:
      return;
    case K::Panel:
    case K::Image:
    case K::Text:
    case K::ScrollView:
      break;
  }
  if (w.hasImage) {
    rect<s32> area = r;
    if (w.fillAmount < 1)
      area.LowerRightCorner.X = r.UpperLeftCorner.X + static_cast<s32>(std::lround(std::max(0.0f, w.fillAmount) * static_cast<float>(r.getWidth())));
    SColor colour = toColour(w.imageColour);
    // A dialog is opaque: nothing of the screen behind shows through it.
    if (w.panel && !fullScreen(w.rect)) colour.setAlpha(255);
    if (!sprite(w, area, colour, clock)) fill(area, colour);
  }
  if (w.hasText) text_.draw(w.text, r, textColour, textSize, plainText(w.fontSize), &clip_);
}

void WidgetRenderer::draw(const View& view, const CanvasLayout& layout) {
  layout_ = layout;
  const Layers l = layers(view);
  const rect<s32> screen(layout_.left, layout_.top, layout_.left + layout_.width, layout_.top + layout_.height);
  for (size_t i : l.order) {
    if (l.dimFirst[i]) {
      clip_ = screen;
      fill(screen, SColor(byte(kDimAlpha), 0, 0, 0));
    }
    widget(view.widgets[i], view.clock);
  }
  // Figures of widgets gone from the view let their textures go.
  for (auto it = figures_.begin(); it != figures_.end();) {
    const bool shown = std::any_of(view.widgets.begin(), view.widgets.end(),
                                   [&](const WidgetView& w) { return std::to_string(w.object) == it->first; });
    if (shown) {
      ++it;
    } else {
      if (it->second.texture) driver_->removeTexture(it->second.texture);
      it = figures_.erase(it);
    }
  }
}

}  // namespace duelrun::desktop
