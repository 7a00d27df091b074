// TrueType faces read with stb_truetype: their measures for layout, and each glyph
// rasterised at a whole pixel size into a coverage bitmap. A face may have fallbacks for
// the characters it lacks (other scripts); a character none has measures and renders as a
// hollow replacement box. No GL: it builds wherever the view does.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "view/text_layout.h"

namespace duelrun::render {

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
// Faces of Debian's Noto packages for scripts DejaVu Sans lacks, those installed.
std::vector<std::string> debianFallbackFonts();

// The first candidate whose regular face exists; its bold is the regular one where the
// bold file is missing. Throws FontError naming the files looked for.
FontFiles findFontFiles(const std::vector<FontFiles>& candidates);

// The bytes of a file; throws FontError when it cannot be read.
std::vector<uint8_t> readFontFile(const std::string& path);

struct GlyphBitmap {
  int width = 0, height = 0;
  int left = 0;  // from the pen to the bitmap's first column
  int top = 0;   // from the baseline up to the bitmap's first row
  std::vector<uint8_t> coverage;  // width x height, rows top down, 0 (none) to 255 (full)
};

class FontFace final : public view::FontMetrics {
 public:
  // Throws FontError when a file is missing or not a font.
  explicit FontFace(const std::string& path, const std::vector<std::string>& fallbacks = {});
  // From fonts already in memory (a browser's preloaded files): the face first, then its fallbacks.
  explicit FontFace(std::vector<std::vector<uint8_t>> fonts, const std::string& name = "font");
  ~FontFace() override;
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  bool hasGlyph(char32_t c) const;
  float advance(char32_t c) const override;
  float kerning(char32_t left, char32_t right) const override;
  float ascender() const override;
  float descender() const override;
  float lineHeight() const override;

  // `c` drawn `pixelSize` pixels to the em.
  GlyphBitmap render(char32_t c, int pixelSize);

  struct Impl;  // the faces and their caches (font.cpp)

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace duelrun::render
