// Where the portrait 9:16 phone screen sits in a window of any size, and the mapping
// between window pixels and the 1080 x 1920 reference canvas.
#include "view/canvas_layout.h"

#include <algorithm>

namespace duelrun::view {

CanvasLayout CanvasLayout::fit(int windowWidth, int windowHeight) {
  CanvasLayout l;
  windowWidth = std::max(windowWidth, 1);
  windowHeight = std::max(windowHeight, 1);
  // Too wide: full height, bars at the sides; too tall: full width, bars above and below.
  if (static_cast<long long>(windowWidth) * 16 > static_cast<long long>(windowHeight) * 9) {
    l.height = windowHeight;
    l.width = std::max(1, windowHeight * 9 / 16);
  } else {
    l.width = windowWidth;
    l.height = std::max(1, windowWidth * 16 / 9);
  }
  l.left = (windowWidth - l.width) / 2;
  l.top = (windowHeight - l.height) / 2;
  return l;
}

void CanvasLayout::toCanvas(int windowX, int windowY, float& x, float& y) const {
  const float s = scale();
  x = std::clamp((static_cast<float>(windowX - left) + 0.5f) / s, 0.0f, kCanvasWidth);
  y = std::clamp(kCanvasHeight - (static_cast<float>(windowY - top) + 0.5f) / s, 0.0f, kCanvasHeight);
}

}  // namespace duelrun::view
