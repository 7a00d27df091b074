/*
 * Draws a frame in a fixed order: clear, world, labels, then widgets. Labels and widgets share one
 * overlay, begun before them and flushed at the end. The effects are updated once a frame, and
 * both world calls get that same result.
 */
#include "render/renderer.h"

#include <cstring>

#include <GLES3/gl3.h>

#include "view/canvas_layout.h"

namespace duelrun::render {

Renderer::Renderer(FontFace& regular, FontFace& bold) : text_(overlay_, regular, bold), widgets_(overlay_, text_) {}

void Renderer::draw(const view::View& view, int width, int height) {
  const view::CanvasLayout layout = view::CanvasLayout::fit(width, height);
  // Rows of 8-bit colour are exact: no dither.
  glDisable(GL_DITHER);
  glViewport(0, 0, width, height);
  glClearColor(18 / 255.0f, 18 / 255.0f, 22 / 255.0f, 1);
  // glClear leaves the depth buffer alone while the depth mask is off.
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  overlay_.begin(width, height);
  const view::EffectFrame& shown = effects_.update(view);
  world_.draw(view, layout, height, shown);
  world_.drawLabels(view, layout, text_, overlay_, shown);
  widgets_.draw(view, layout);
  overlay_.flush();
}

std::vector<uint8_t> Renderer::readPixels(int width, int height) const {
  if (width <= 0 || height <= 0) return {};
  const size_t row = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> bottomUp(row * static_cast<size_t>(height));
  // Rows must be packed tight for the copy below: at alignment 8, a row of 3 pixels would take 16
  // bytes, not 12.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  // GL's rows run bottom up; the window shows no alpha.
  std::vector<uint8_t> out(bottomUp.size());
  for (int y = 0; y < height; ++y) {
    uint8_t* to = out.data() + static_cast<size_t>(y) * row;
    // With a height of 3, output row 0 takes GL's row 2.
    std::memcpy(to, bottomUp.data() + static_cast<size_t>(height - 1 - y) * row, row);
    for (int x = 0; x < width; ++x) to[x * 4 + 3] = 255;
  }
  return out;
}

std::string Renderer::describe() {
  auto text = [](GLenum name) {
    // glGetString returns null on an error, and a std::string cannot be built from null.
    const GLubyte* s = glGetString(name);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
  };
  return text(GL_VERSION) + " (" + text(GL_RENDERER) + ")";
}

}  // namespace duelrun::render
