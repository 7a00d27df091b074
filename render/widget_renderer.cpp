// Icons are pictures in an atlas, drawn unscaled: white with their coverage in alpha,
// tinted by the quad's colour as glyphs are. Figures are pictures of their own, in their
// own colours, drawn again whenever the clock moves.
#include "render/widget_renderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "view/figure/portrait.h"
#include "view/icons.h"
#include "view/screen_layers.h"

namespace duelrun::render {

using view::WidgetView;

namespace {

unsigned byte(float c) { return static_cast<unsigned>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); }
Rgba toColour(const view::ViewColour& c) { return argb(byte(c.a), byte(c.r), byte(c.g), byte(c.b)); }

Rgba scaled(Rgba c, float f) {
  return argb(c.a, byte(static_cast<float>(c.r) / 255 * f), byte(static_cast<float>(c.g) / 255 * f),
              byte(static_cast<float>(c.b) / 255 * f));
}

// A disabled control: its colour drained towards grey and half see-through.
Rgba disabled(Rgba c) {
  const unsigned grey = (c.r + c.g + c.b) / 3u;
  return argb(c.a / 2u + 20u, (c.r + grey * 3) / 4, (c.g + grey * 3) / 4, (c.b + grey * 3) / 4);
}

const Rgba kButton = argb(255, 66, 133, 244);
const Rgba kField = argb(255, 250, 250, 250);
const Rgba kInk = argb(255, 30, 30, 36);

// How each kind of widget sets its text: captions and titles bold, labels and typed
// text from the left edge, typed text on one line that keeps its end (the caret) in view.
constexpr float kTitleSize = 60;  // reference pixels: titles and big figures

view::TextOptions plainText(float fontSize) {
  view::TextOptions o;
  o.bold = fontSize >= kTitleSize;
  return o;
}
view::TextOptions captionText() {
  view::TextOptions o;
  o.bold = true;
  return o;
}
view::TextOptions labelText() {
  view::TextOptions o;
  o.align = view::TextAlign::Left;
  return o;
}
view::TextOptions typedText() {
  view::TextOptions o;
  o.align = view::TextAlign::Left;
  o.wrap = false;
  o.keepEnd = true;
  return o;
}

constexpr size_t kMaxIconPages = 8;
constexpr int kIconPage = 1024;
constexpr float kTurnRate = 0.7f;  // radians a second of a card's figure
const Rgba kPlaceholder = argb(255, 70, 78, 100);
const Rgba kLockColour = argb(255, 235, 235, 240);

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
Rect square(const Rect& r, float fraction = 1) {
  const int side = static_cast<int>(static_cast<float>(std::min(r.width(), r.height())) * fraction);
  const int cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
  return Rect{cx - side / 2, cy - side / 2, cx - side / 2 + side, cy - side / 2 + side};
}

}  // namespace

WidgetRenderer::WidgetRenderer(Overlay& overlay, const TextPainter& text)
    : overlay_(overlay), text_(text), icons_(kIconPage, kMaxIconPages) {}

void WidgetRenderer::icon(const std::string& name, const Rect& r, Rgba colour) {
  const int w = r.width(), h = r.height();
  if (w <= 0 || h <= 0 || w > kIconPage - 2 || h > kIconPage - 2) return;
  const std::string key = name + '@' + std::to_string(w) + 'x' + std::to_string(h);
  auto it = iconPlaces_.find(key);
  if (it == iconPlaces_.end()) {
    if (icons_.full()) {
      overlay_.flush();
      icons_.clear();
      iconPlaces_.clear();
    }
    const std::vector<uint8_t> mask = view::icons::coverage(name, w, h);
    std::vector<uint8_t> rgba(mask.size() * 4, 255);
    for (size_t i = 0; i < mask.size(); ++i) rgba[i * 4 + 3] = mask[i];
    it = iconPlaces_.emplace(key, icons_.add(w, h, rgba.data())).first;
  }
  if (it->second.page >= 0) overlay_.image(icons_.page(it->second.page), it->second.source, r.x0, r.y0, colour, &clip_);
}

void WidgetRenderer::figure(const WidgetView& w, int number, bool locked, const Rect& r, double clock) {
  if (r.width() <= 0 || r.height() <= 0) return;
  Portrait& p = figures_[w.object];
  if (!p.texture || p.width != r.width() || p.height != r.height()) {
    p.texture = Texture(r.width(), r.height());
    p.width = r.width();
    p.height = r.height();
    p.drawnAt = -1;
  }
  if (p.drawnAt != clock) {
    const figure::Picture picture =
        figure::portrait(number, static_cast<float>(std::fmod(clock * kTurnRate, 6.283185307)), p.width, p.height, locked);
    std::vector<uint8_t> rgba(picture.argb.size() * 4);
    for (size_t i = 0; i < picture.argb.size(); ++i) {
      const uint32_t c = picture.argb[i];
      rgba[i * 4 + 0] = static_cast<uint8_t>(c >> 16);
      rgba[i * 4 + 1] = static_cast<uint8_t>(c >> 8);
      rgba[i * 4 + 2] = static_cast<uint8_t>(c);
      rgba[i * 4 + 3] = static_cast<uint8_t>(c >> 24);
    }
    // The picture is queued from this texture already when it is drawn twice in a frame.
    overlay_.flush();
    p.texture.write(0, 0, p.width, p.height, rgba.data());
    p.drawnAt = clock;
  }
  overlay_.image(p.texture, Rect{0, 0, p.width, p.height}, r.x0, r.y0, argb(255, 255, 255, 255), &clip_);
  if (locked) icon("lock", square(r, 0.36f), kLockColour);
}

// A picture the window does not know: a quiet card, never a blank white box.
void WidgetRenderer::placeholder(const Rect& r) {
  fill(r, kPlaceholder);
  outline(r, scaled(kPlaceholder, 1.35f), std::max(1, r.width() / 60));
}

bool WidgetRenderer::sprite(const WidgetView& w, const Rect& r, Rgba colour, double clock) {
  if (w.sprite.empty()) return false;
  const std::string iconPrefix = "icon:";
  int number = 0;
  bool locked = false;
  if (w.sprite.compare(0, iconPrefix.size(), iconPrefix) == 0 && view::icons::known(w.sprite.substr(iconPrefix.size())))
    icon(w.sprite.substr(iconPrefix.size()), r, colour);
  else if (figureSprite(w.sprite, number, locked))
    figure(w, number, locked, r, clock);
  else
    placeholder(r);
  return true;
}

Rect WidgetRenderer::toWindow(const view::ViewRect& r) const {
  return Rect{static_cast<int>(std::lround(layout_.toWindowX(r.x))), static_cast<int>(std::lround(layout_.toWindowY(r.y + r.h))),
              static_cast<int>(std::lround(layout_.toWindowX(r.x + r.w))), static_cast<int>(std::lround(layout_.toWindowY(r.y)))};
}

void WidgetRenderer::fill(const Rect& r, Rgba c) { overlay_.fill(r, c, &clip_); }

void WidgetRenderer::outline(const Rect& r, Rgba c, int t) {
  fill(Rect{r.x0, r.y0, r.x1, r.y0 + t}, c);
  fill(Rect{r.x0, r.y1 - t, r.x1, r.y1}, c);
  fill(Rect{r.x0, r.y0, r.x0 + t, r.y1}, c);
  fill(Rect{r.x1 - t, r.y0, r.x1, r.y1}, c);
}

void WidgetRenderer::widget(const WidgetView& w, double clock) {
  const float s = layout_.scale();
  Rect r = toWindow(w.rect);
  clip_ = toWindow(w.clip).clipped(Rect{layout_.left, layout_.top, layout_.left + layout_.width, layout_.top + layout_.height});
  if (r.width() <= 0 || r.height() <= 0) return;
  const int edge = std::max(1, static_cast<int>(std::lround(4 * s)));
  const float textSize = w.fontSize * s;
  Rgba textColour = toColour(w.textColour);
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
      Rgba face = toColour(w.imageColour);
      if (w.selected) {
        // The chosen tab: its own colour, lifted, under a white frame.
        fill(r.moved(0, edge), argb(face.a / 2u, 0, 0, 0));
        fill(r, face);
        outline(r, argb(255, 255, 255, 255), edge);
        fill(Rect{r.x0 + edge * 3, r.y1 - edge * 3, r.x1 - edge * 3, r.y1 - edge}, argb(255, 255, 255, 255));
        if (w.hasText) text_.draw(w.text, r, textColour, textSize, captionText(), &clip_);
        return;
      }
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
        r = r.moved(0, edge);
      } else {
        // A shadow under a raised button; a pressed one sits down on it.
        fill(r.moved(0, edge), argb(face.a / 2u, 0, 0, 0));
      }
      fill(r, face);
      outline(r, scaled(face, w.pressed ? 0.5f : 0.75f), edge / 2 + 1);
      if (w.hasText) {
        // Captions keep clear of the button's edge.
        const int pad = edge * 2;
        const Rect inner{r.x0 + pad, r.y0 + edge, r.x1 - pad, r.y1 - edge};
        text_.draw(w.text, inner, textColour, textSize, captionText(), &clip_);
      }
      return;
    }
    case K::Slider: {
      const int mid = (r.y0 + r.y1) / 2, half = std::max(2, r.height() / 6);
      const Rect track{r.x0, mid - half, r.x1, mid + half};
      fill(track, argb(255, 90, 90, 100));
      const int at = r.x0 + static_cast<int>(std::lround(std::clamp(w.sliderValue, 0.0f, 1.0f) * static_cast<float>(r.width())));
      fill(Rect{track.x0, track.y0, at, track.y1}, w.hasImage ? toColour(w.imageColour) : kButton);
      const int knob = std::max(4, r.height() / 2);
      fill(Rect{at - knob / 2, mid - knob, at + knob / 2, mid + knob}, argb(255, 245, 245, 245));
      outline(Rect{at - knob / 2, mid - knob, at + knob / 2, mid + knob}, argb(255, 60, 60, 70), 1);
      return;
    }
    case K::Toggle: {
      if (w.hasImage) fill(r, toColour(w.imageColour));
      const int side = std::min(r.height(), r.width());
      const Rect box{r.x0, r.y0 + (r.height() - side) / 2, r.x0 + side, r.y0 + (r.height() + side) / 2};
      fill(box, kField);
      outline(box, kInk, edge / 2 + 1);
      if (w.toggleOn) {
        const int inset = side / 4;
        fill(Rect{box.x0 + inset, box.y0 + inset, box.x1 - inset, box.y1 - inset}, kButton);
      }
      if (w.hasText) {
        const Rect label{box.x1 + side / 3, r.y0, r.x1, r.y1};
        text_.draw(w.text, label, textColour, textSize, labelText(), &clip_);
      }
      return;
    }
    case K::TextInput: {
      fill(r, w.interactable ? kField : disabled(kField));
      outline(r, w.focused ? kButton : argb(255, 120, 120, 130), w.focused ? edge : edge / 2 + 1);
      const int pad = edge * 3;
      const Rect inner{r.x0 + pad, r.y0, r.x1 - pad, r.y1};
      const float size = std::min(textSize, static_cast<float>(r.height()) * 0.6f);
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
    Rect area = r;
    if (w.fillAmount < 1)
      area.x1 = r.x0 + static_cast<int>(std::lround(std::max(0.0f, w.fillAmount) * static_cast<float>(r.width())));
    Rgba colour = toColour(w.imageColour);
    if (w.bar) {
      // A bar: its empty track, then the filled part, then a thin frame round both.
      fill(r, argb(200, 20, 22, 30));
      area = Rect{r.x0 + edge / 2, r.y0 + edge / 2, std::max(r.x0 + edge / 2, area.x1 - edge / 2), r.y1 - edge / 2};
      fill(area, colour);
      fill(Rect{area.x0, area.y0, area.x1, area.y0 + std::max(1, area.height() / 3)}, argb(70, 255, 255, 255));
      outline(r, argb(255, 235, 235, 240), std::max(1, edge / 2));
      return;
    }
    // A dialog is opaque: nothing of the screen behind shows through it.
    if (w.panel && !view::fullScreen(w.rect)) colour.a = 255;
    if (!sprite(w, area, colour, clock)) fill(area, colour);
  }
  if (w.hasText) text_.draw(w.text, r, textColour, textSize, plainText(w.fontSize), &clip_);
}

void WidgetRenderer::draw(const view::View& view, const view::CanvasLayout& layout) {
  layout_ = layout;
  const view::Layers l = view::layers(view);
  const Rect screen{layout_.left, layout_.top, layout_.left + layout_.width, layout_.top + layout_.height};
  for (size_t i : l.order) {
    if (l.dimFirst[i]) {
      clip_ = screen;
      fill(screen, argb(byte(view::kDimAlpha), 0, 0, 0));
    }
    widget(view.widgets[i], view.clock);
  }
  // Figures of widgets gone from the view let their textures go.
  for (auto it = figures_.begin(); it != figures_.end();) {
    const bool shown = std::any_of(view.widgets.begin(), view.widgets.end(), [&](const WidgetView& w) { return w.object == it->first; });
    it = shown ? std::next(it) : figures_.erase(it);
  }
}

}  // namespace duelrun::render
