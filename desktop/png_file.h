// Writes a picture (RGBA rows from the top) as a PNG file, with stb_image_write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace duelrun::desktop {

bool writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

}  // namespace duelrun::desktop
