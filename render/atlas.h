// Square textures filled shelf by shelf with small pictures (glyphs, icons) as they are
// first drawn, with a pixel of space around each so no neighbour bleeds in.
#pragma once

#include <cstdint>
#include <vector>

#include "render/overlay.h"

namespace duelrun::render {

class Atlas {
 public:
  struct Place {
    int page = -1;  // -1: it did not fit
    Rect source;
  };
  explicit Atlas(int pageSize, size_t maxPages) : pageSize_(pageSize), maxPages_(maxPages) {}
  // Room for a w x h picture, its pixels written there (`rgba`: w x h, rows top down).
  Place add(int w, int h, const uint8_t* rgba);
  const Texture& page(int i) const { return pages_[static_cast<size_t>(i)].texture; }
  size_t pages() const { return pages_.size(); }
  // Whether the atlas is near its page limit: its owner then drops it, between two draws.
  bool full() const { return pages_.size() + 1 >= maxPages_; }
  void clear() { pages_.clear(); }
  int pageSize() const { return pageSize_; }

 private:
  struct Page {
    Texture texture;
    int cursorX = 0, shelfY = 0, shelfHeight = 0;
  };
  int pageSize_;
  size_t maxPages_;
  std::vector<Page> pages_;
};

}  // namespace duelrun::render
