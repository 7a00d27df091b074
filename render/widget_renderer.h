// Draws the interface widgets of a view over the world, back to front: panels and
// images as coloured areas, vector icons and turning character figures, dialogs opaque
// over a dimmed screen, buttons that look pressed and disabled, sliders, toggles, text
// inputs with a caret, and text.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "render/atlas.h"
#include "render/overlay.h"
#include "render/text_painter.h"
#include "view/canvas_layout.h"
#include "view/view.h"

namespace duelrun::render {

class WidgetRenderer {
 public:
  WidgetRenderer(Overlay& overlay, const TextPainter& text);
  WidgetRenderer(const WidgetRenderer&) = delete;
  WidgetRenderer& operator=(const WidgetRenderer&) = delete;
  void draw(const view::View& view, const view::CanvasLayout& layout);

 private:
  struct Portrait {
    Texture texture;
    int width = 0, height = 0;
    double drawnAt = -1;  // the frame clock it shows (figures turn)
  };
  void widget(const view::WidgetView& w, double clock);
  // Draws the image's sprite into `r`; false when it has none.
  bool sprite(const view::WidgetView& w, const Rect& r, Rgba colour, double clock);
  void icon(const std::string& name, const Rect& r, Rgba colour);
  void figure(const view::WidgetView& w, int number, bool locked, const Rect& r, double clock);
  void placeholder(const Rect& r);
  Rect toWindow(const view::ViewRect& r) const;
  void fill(const Rect& r, Rgba c);
  void outline(const Rect& r, Rgba c, int thickness);

  Overlay& overlay_;
  const TextPainter& text_;
  view::CanvasLayout layout_;
  Rect clip_;
  // Icons (white, their coverage in alpha) by name and size in an atlas; figures by
  // widget. Caches that drawing fills.
  Atlas icons_;
  std::unordered_map<std::string, Atlas::Place> iconPlaces_;
  std::unordered_map<uint64_t, Portrait> figures_;
};

}  // namespace duelrun::render
