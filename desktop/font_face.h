// One TrueType face read with FreeType: its measures for layout, and each glyph
// rendered at a whole pixel size into a coverage bitmap. A character the face has no
// glyph for measures and renders as a hollow replacement box. No renderer types.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "view/text_layout.h"

namespace duelrun::desktop {

using namespace duelrun::view;

// A font that cannot be found or read; the message says which file and what to install.
class FontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FontFiles {
  std::string regular, bold;
};

// Where Debian's font packages put their sans faces, in order of preference.
std::vector<FontFiles> debianFontFiles();

// The first candidate whose regular face exists; its bold is the regular one where the
// bold file is missing. Throws FontError naming the files looked for.
FontFiles findFontFiles(const std::vector<FontFiles>& candidates);

struct GlyphBitmap {
  int width = 0, height = 0;
  int left = 0;  // from the pen to the bitmap's first column
  int top = 0;   // from the baseline up to the bitmap's first row
  std::vector<uint8_t> coverage;  // width x height, rows top down, 0 (none) to 255 (full)
};

class FontFace final : public FontMetrics {
 public:
  // Throws FontError when the file is missing or not a font.
  explicit FontFace(const std::string& path);
  ~FontFace() override;
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  bool hasGlyph(char32_t c) const;
  float advance(char32_t c) const override;
  float kerning(char32_t left, char32_t right) const override;
  float ascender() const override;
  float descender() const override;
  float lineHeight() const override;

  // `c` drawn `pixelSize` pixels to the em, hinted for that size.
  GlyphBitmap render(char32_t c, int pixelSize);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace duelrun::desktop
