// One TrueType face read with FreeType: its measures for layout, and each glyph
// rendered at a whole pixel size into a coverage bitmap.
//
// Advances are the face's unhinted ones, read once for every character it maps, so
// layout needs no FreeType call per character and lines keep their proportions at
// every size. Glyphs are hinted lightly (vertically only), which keeps them crisp
// without moving them off the pen positions that layout computed.
#include "desktop/font_face.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

namespace duelrun::desktop {

namespace {

// The box a missing glyph becomes, in ems: its advance, its width and height, and
// the gap before it.
constexpr float kBoxAdvance = 0.6f, kBoxWidth = 0.48f, kBoxHeight = 0.72f, kBoxLeft = 0.06f;

}  // namespace

std::vector<FontFiles> debianFontFiles() {
  return {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
      {"/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf"},
      {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
       "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"},
  };
}

// Only the regular face decides the choice. A candidate without its bold file still ends the
// search, even if a later one has both.
FontFiles findFontFiles(const std::vector<FontFiles>& candidates) {
  // Passing an error code picks the overload that does not throw, so a path that cannot be
  // examined counts as absent and the search goes on.
  std::error_code ec;
  std::string looked;
  for (const FontFiles& c : candidates) {
    if (!std::filesystem::is_regular_file(c.regular, ec)) {
      looked += (looked.empty() ? "" : ", ") + c.regular;
      continue;
    }
    FontFiles found = c;
    if (found.bold.empty() || !std::filesystem::is_regular_file(found.bold, ec)) found.bold = found.regular;
    return found;
  }
  throw FontError("no font found (looked for " + looked + "); install fonts-dejavu-core");
}

// Holds the FreeType handles so that the header needs none of its types. Both maps are filled once
// by the constructor and only read afterwards.
struct FontFace::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  float em = 1;
  std::unordered_map<char32_t, FT_UInt> index;
  std::unordered_map<char32_t, float> advances;
  float spaceAdvance = 0.3f;

  ~Impl() {
    // The face goes first: closing the library also destroys its faces, so the other order would
    // release the face twice. The null tests cover a constructor that threw halfway.
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  // Returns 0, FreeType's index for a missing glyph, when the character is not mapped.
  FT_UInt glyphIndex(char32_t c) const {
    const auto it = index.find(c);
    return it == index.end() ? 0 : it->second;
  }
};

// impl_ is complete before the body runs, so a throw from any check below still destroys it and
// releases what was opened.
FontFace::FontFace(const std::string& path) : impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->library) != 0) throw FontError("cannot start FreeType");
  if (FT_New_Face(impl_->library, path.c_str(), 0, &impl_->face) != 0)
    throw FontError("cannot read the font " + path + " (install fonts-dejavu-core)");
  FT_Face face = impl_->face;
  // The em size divides every measure below, so zero is refused before anything is computed.
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) throw FontError("the font " + path + " is not scalable");
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) throw FontError("the font " + path + " has no Unicode map");
  impl_->em = static_cast<float>(face->units_per_EM);
  FT_UInt glyph = 0;
  // The walk over the character map ends when FreeType reports glyph 0.
  for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph)) {
    FT_Fixed units = 0;
    // Unscaled advances come in font units: 1024 units in a 2048-unit em give 0.5. A character
    // whose advance cannot be read enters neither map, so it is both measured and drawn as the
    // box.
    if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &units) != 0) continue;
    impl_->index[static_cast<char32_t>(c)] = glyph;
    impl_->advances[static_cast<char32_t>(c)] = static_cast<float>(units) / impl_->em;
  }
  if (const auto it = impl_->advances.find(U' '); it != impl_->advances.end()) impl_->spaceAdvance = it->second;
}

// Defined here because unique_ptr needs the complete Impl to delete it.
FontFace::~FontFace() = default;

bool FontFace::hasGlyph(char32_t c) const { return impl_->glyphIndex(c) != 0; }

// A tab is as wide as one space, whatever the face maps it to. The box advance of 0.6 em leaves
// 0.06 em free on each side of the 0.48 em box that render() draws.
float FontFace::advance(char32_t c) const {
  if (c == U'\t') return impl_->spaceAdvance;
  const auto it = impl_->advances.find(c);
  return it == impl_->advances.end() ? kBoxAdvance : it->second;
}

float FontFace::kerning(char32_t left, char32_t right) const {
  if (!FT_HAS_KERNING(impl_->face)) return 0;
  const FT_UInt a = impl_->glyphIndex(left), b = impl_->glyphIndex(right);
  if (a == 0 || b == 0) return 0;
  FT_Vector k{0, 0};
  // Unscaled kerning is in font units like the advances, so one division turns it into ems for any
  // size.
  if (FT_Get_Kerning(impl_->face, a, b, FT_KERNING_UNSCALED, &k) != 0) return 0;
  return static_cast<float>(k.x) / impl_->em;
}

float FontFace::ascender() const { return static_cast<float>(impl_->face->ascender) / impl_->em; }
// FreeType gives the descender as negative below the baseline; the sign is turned so that callers
// get a positive depth.
float FontFace::descender() const { return -static_cast<float>(impl_->face->descender) / impl_->em; }
float FontFace::lineHeight() const { return static_cast<float>(impl_->face->height) / impl_->em; }

// Changes the face's current pixel size, hence not const. The layout measures stay the same
// because they are in font units.
GlyphBitmap FontFace::render(char32_t c, int pixelSize) {
  GlyphBitmap out;
  pixelSize = std::max(1, pixelSize);
  const float px = static_cast<float>(pixelSize);
  // Blank characters give an empty bitmap; this comes before the glyph lookup so that an unmapped
  // tab does not become a box.
  if (c == U'\t' || c == U' ') return out;
  const FT_UInt glyph = impl_->glyphIndex(c);
  if (glyph == 0) {
    // The minimum of 3 by 4 keeps the box hollow at tiny sizes: at 1 pixel the stroke is 1,
    // leaving a hole of 1 by 2.
    out.width = std::max(3, static_cast<int>(std::lround(kBoxWidth * px)));
    out.height = std::max(4, static_cast<int>(std::lround(kBoxHeight * px)));
    out.left = static_cast<int>(std::lround(kBoxLeft * px));
    // A top equal to the height stands the box on the baseline.
    out.top = out.height;
    const int stroke = std::max(1, static_cast<int>(std::lround(px / 14)));
    out.coverage.assign(static_cast<size_t>(out.width * out.height), 0);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        if (x < stroke || y < stroke || x >= out.width - stroke || y >= out.height - stroke)
          out.coverage[static_cast<size_t>(y * out.width + x)] = 255;
    return out;
  }
  FT_Face face = impl_->face;
  // The size must be set before loading, since hinting and scaling use it. A failure in any of
  // these steps returns the empty bitmap.
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) return out;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_TARGET_LIGHT) != 0) return out;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LIGHT) != 0) return out;
  const FT_Bitmap& b = face->glyph->bitmap;
  // The copy below takes one byte per pixel, which other pixel modes do not have.
  if (b.pixel_mode != FT_PIXEL_MODE_GRAY) return out;
  out.width = static_cast<int>(b.width);
  out.height = static_cast<int>(b.rows);
  out.left = face->glyph->bitmap_left;
  out.top = face->glyph->bitmap_top;
  out.coverage.resize(static_cast<size_t>(out.width * out.height));
  for (int y = 0; y < out.height; ++y) {
    // FreeType's rows may be padded, so each is found by the pitch and copied into tightly packed
    // rows. The copy is needed because the next load reuses the face's glyph slot.
    const unsigned char* row = b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch;
    std::memcpy(out.coverage.data() + static_cast<size_t>(y * out.width), row, static_cast<size_t>(out.width));
  }
  return out;
}

}  // namespace duelrun::desktop
