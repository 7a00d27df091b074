// Draws a View on WebGL 2 with flat colours: the world's shapes as lit boxes through the
// view's camera, the interface widgets as coloured areas with their text, dialogs over a
// dimmed screen. The browser's picture of the game until it shares the window's renderer.
#pragma once

#include <memory>
#include <string>

#include "view/canvas_layout.h"
#include "view/view.h"

namespace duelrun::webapp {

class FlatPainter {
 public:
  // Needs the current WebGL 2 context and the regular and bold faces' TrueType bytes.
  FlatPainter(std::string regularFont, std::string boldFont);
  ~FlatPainter();
  FlatPainter(const FlatPainter&) = delete;
  FlatPainter& operator=(const FlatPainter&) = delete;

  // Draws `view` into the canvas of `canvasWidth` x `canvasHeight` pixels, the phone
  // screen at `layout` (canvas pixels, y down), black bars around it.
  void draw(const view::View& view, const view::CanvasLayout& layout, int canvasWidth, int canvasHeight);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace duelrun::webapp
