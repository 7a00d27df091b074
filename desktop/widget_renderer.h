// Draws the interface widgets of a view over the world, back to front: panels and
// images as coloured areas, vector icons and turning character figures, dialogs opaque
// over a dimmed screen, buttons that look pressed and disabled, sliders, toggles, text
// inputs with a caret, and text.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <irrlicht.h>

#include "desktop/text_painter.h"
#include "view/canvas_layout.h"
#include "view/view.h"

namespace duelrun::desktop {

using namespace duelrun::view;

class WidgetRenderer {
 public:
  WidgetRenderer(irr::video::IVideoDriver* driver, const TextPainter& text) : driver_(driver), text_(text) {}
  ~WidgetRenderer();
  WidgetRenderer(const WidgetRenderer&) = delete;
  WidgetRenderer& operator=(const WidgetRenderer&) = delete;
  void draw(const View& view, const CanvasLayout& layout);

 private:
  struct Sprite {
    irr::video::ITexture* texture = nullptr;
    int width = 0, height = 0;  // of the picture in the texture's top-left corner
    double drawnAt = -1;        // the frame clock it shows (figures turn)
  };
  void widget(const WidgetView& w, double clock);
  // Draws the image's sprite into `r`; false when it has none.
  bool sprite(const WidgetView& w, const irr::core::rect<irr::s32>& r, irr::video::SColor colour, double clock);
  void icon(const std::string& name, const irr::core::rect<irr::s32>& r, irr::video::SColor colour);
  void figure(const WidgetView& w, int number, bool locked, const irr::core::rect<irr::s32>& r, double clock);
  void placeholder(const irr::core::rect<irr::s32>& r);
  // A texture of at least `width` x `height` for `key`, made or reused; null if none can be made.
  Sprite* texture(std::unordered_map<std::string, Sprite>& cache, const std::string& key, int width, int height);
  void upload(Sprite& s, const uint32_t* argb, const uint8_t* alpha);
  void blit(const Sprite& s, const irr::core::rect<irr::s32>& r, irr::video::SColor colour);
  irr::core::rect<irr::s32> toWindow(const ViewRect& r) const;
  void fill(const irr::core::rect<irr::s32>& r, irr::video::SColor c);
  void outline(const irr::core::rect<irr::s32>& r, irr::video::SColor c, int thickness);

  irr::video::IVideoDriver* driver_;
  const TextPainter& text_;
  CanvasLayout layout_;
  irr::core::rect<irr::s32> clip_;
  // Pictures of icons (white, their coverage in alpha) by name and size, and of figures
  // by widget; caches that drawing fills.
  std::unordered_map<std::string, Sprite> icons_;
  std::unordered_map<std::string, Sprite> figures_;
  int texturesMade_ = 0;
};

}  // namespace duelrun::desktop
