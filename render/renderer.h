// The whole view drawn with OpenGL ES 3.0 (what WebGL 2 has): the sky and the world,
// the labels and effects over it, then the interface and its text. It needs a current
// GLES 3 context and knows nothing of the window that made it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/font.h"
#include "render/overlay.h"
#include "render/text_painter.h"
#include "render/widget_renderer.h"
#include "render/world_renderer.h"
#include "view/effects.h"
#include "view/view.h"

namespace duelrun::render {

class Renderer {
 public:
  // The faces must outlive the renderer. Throws RenderError when the context cannot
  // compile the shaders or lacks what they need.
  Renderer(FontFace& regular, FontFace& bold);

  // Draws `view` into the whole drawable of a window `width` x `height` pixels: the
  // phone's screen centred in it at 9:16, the rest dark.
  void draw(const view::View& view, int width, int height);
  // The picture drawn last, read back before it is shown: RGBA rows from the top, opaque.
  std::vector<uint8_t> readPixels(int width, int height) const;
  const view::EffectFrame& effects() const { return effects_.frame(); }

  // "OpenGL ES 3.2 Mesa ... (llvmpipe ...)": the context's version and renderer.
  static std::string describe();

 private:
  Overlay overlay_;
  TextPainter text_;
  WorldRenderer world_;
  WidgetRenderer widgets_;
  view::Effects effects_;
};

}  // namespace duelrun::render
