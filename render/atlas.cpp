/*
 * Packs pictures left to right along shelves, and shelves top down, on the newest page, and opens
 * another page once that one has no room.
 */
#include "render/atlas.h"

#include <algorithm>

namespace duelrun::render {

namespace {
constexpr int kGap = 1;
}

Atlas::Place Atlas::add(int width, int height, const uint8_t* rgba) {
  const int w = width + 2 * kGap, h = height + 2 * kGap;
  if (width <= 0 || height <= 0 || w > pageSize_ || h > pageSize_) return {};
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The second try succeeds with a fresh page, since anything larger than a page was turned away
    // above.
    if (pages_.empty() || attempt == 1) pages_.push_back({Texture(pageSize_, pageSize_), 0, 0, 0});
    Page& p = pages_.back();
    if (p.cursorX + w > pageSize_) {
      p.shelfY += p.shelfHeight;
      p.cursorX = 0;
      p.shelfHeight = 0;
    }
    if (p.shelfY + h <= pageSize_) {
      const int x = p.cursorX + kGap, y = p.shelfY + kGap;
      p.cursorX += w;
      p.shelfHeight = std::max(p.shelfHeight, h);
      p.texture.write(x, y, width, height, rgba);
      return {static_cast<int>(pages_.size()) - 1, Rect{x, y, x + width, y + height}};
    }
  }
  return {};
}

}  // namespace duelrun::render
