// A character's figure drawn standing into a picture of its own, for the interface's
// cards: turned about its upright axis, seen a little from above, lit, or dark as a
// silhouette. Plain C++17, no renderer: the window uploads the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace duelrun::figure {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;  // 0xAARRGGBB, rows from the top; alpha 0 around the figure
  uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

// Character `number` (1..5) standing, `turn` radians about its upright axis (0 faces
// the viewer), fitted with a margin inside `width` x `height` so that every turn fits
// the same; `dark` draws it as a shadowy silhouette.
Picture portrait(int number, float turn, int width, int height, bool dark);

}  // namespace duelrun::figure
