// Draws the interface widgets of a view over the world, back to front: panels and
// images as coloured areas, buttons that look pressed and disabled, sliders, toggles,
// text inputs with a caret, and text.
#pragma once

#include <irrlicht.h>

#include "desktop/canvas_layout.h"
#include "desktop/text_painter.h"
#include "desktop/view.h"

namespace duelrun::desktop {

class WidgetRenderer {
 public:
  WidgetRenderer(irr::video::IVideoDriver* driver, const TextPainter& text) : driver_(driver), text_(text) {}
  void draw(const View& view, const CanvasLayout& layout);

 private:
  void widget(const WidgetView& w, double clock);
  irr::core::rect<irr::s32> toWindow(const ViewRect& r) const;
  void fill(const irr::core::rect<irr::s32>& r, irr::video::SColor c);
  void outline(const irr::core::rect<irr::s32>& r, irr::video::SColor c, int thickness);

  irr::video::IVideoDriver* driver_;
  const TextPainter& text_;
  CanvasLayout layout_;
  irr::core::rect<irr::s32> clip_;
};

}  // namespace duelrun::desktop
