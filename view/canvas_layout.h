// Where the portrait 9:16 phone screen sits in a window of any size, and the mapping
// between window pixels (origin top-left, y down) and the 1080 x 1920 reference canvas
// (origin bottom-left, y up).
#pragma once

namespace duelrun::view {

constexpr float kCanvasWidth = 1080, kCanvasHeight = 1920;

struct CanvasLayout {
  int left = 0, top = 0, width = 0, height = 0;  // the phone screen, window pixels

  // The largest 9:16 area centred in the window.
  static CanvasLayout fit(int windowWidth, int windowHeight);
  // Window pixels per reference pixel.
  float scale() const { return static_cast<float>(width) / kCanvasWidth; }
  float toWindowX(float x) const { return static_cast<float>(left) + x * scale(); }
  float toWindowY(float y) const { return static_cast<float>(top) + (kCanvasHeight - y) * scale(); }
  // A window pixel on the reference canvas; points outside come to its edge.
  void toCanvas(int windowX, int windowY, float& x, float& y) const;
};

}  // namespace duelrun::view
