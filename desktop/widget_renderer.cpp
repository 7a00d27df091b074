// Draws the interface widgets of a view over the world, back to front: panels and
// images as coloured areas, buttons that look pressed and disabled, sliders, toggles,
// text inputs with a caret, and text.
#include "desktop/widget_renderer.h"

#include <algorithm>
#include <cmath>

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

}  // namespace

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
    fill(area, toColour(w.imageColour));
  }
  if (w.hasText) text_.draw(w.text, r, textColour, textSize, plainText(w.fontSize), &clip_);
}

void WidgetRenderer::draw(const View& view, const CanvasLayout& layout) {
  layout_ = layout;
  for (const WidgetView& w : view.widgets) widget(w, view.clock);
}

}  // namespace duelrun::desktop
