/*
 * Checks the pixel buffer's size before stb_image_write, whose implementation is compiled here,
 * encodes it.
 */
#include "desktop/png_file.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace duelrun::desktop {

bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  // Multiplying as size_t avoids int overflow; a 2 by 2 picture needs 16 bytes, and any surplus is
  // ignored.
  if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) return false;
  return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

}  // namespace duelrun::desktop
