// TrueType faces read with stb_truetype.
//
// Measures are the faces' own (unhinted), per em, cached per character on first use, so
// lines keep their proportions at every size. A character goes to the first face that
// maps it: the face itself, then its fallbacks in order; kerning only between two
// characters of one face.
#include "render/font.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "render/stb_truetype_api.h"

namespace duelrun::render {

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

// The order matters, since a character goes to the first face that maps it. Files that are not
// installed are skipped, so the list can come back empty.
std::vector<std::string> debianFallbackFonts() {
  const char* dir = "/usr/share/fonts/truetype/noto/";
  std::vector<std::string> found;
  std::error_code ec;
  for (const char* name : {"NotoSans-Regular.ttf", "NotoSansArabic-Regular.ttf", "NotoSansHebrew-Regular.ttf",
                           "NotoSansDevanagari-Regular.ttf", "NotoSansBengali-Regular.ttf", "NotoSansThai-Regular.ttf",
                           "NotoSansArmenian-Regular.ttf", "NotoSansGeorgian-Regular.ttf", "NotoSansEthiopic-Regular.ttf",
                           "NotoSansTamil-Regular.ttf", "NotoSansSymbols-Regular.ttf"}) {
    const std::string path = std::string(dir) + name;
    // With `ec` a path that cannot be examined counts as missing and does not throw.
    if (std::filesystem::is_regular_file(path, ec)) found.push_back(path);
  }
  return found;
}

// Walks the candidates in order and gathers the missing names for the error message; an empty list
// of candidates throws too.
FontFiles findFontFiles(const std::vector<FontFiles>& candidates) {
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

std::vector<uint8_t> readFontFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FontError("cannot read the font " + path + " (install fonts-dejavu-core)");
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct FontFace::Impl {
  struct Face {
    // `info` points into these bytes, so they must stay unchanged for as long as the face is used.
    // When `faces` grows, the vector is moved and its buffer keeps its address.
    std::vector<uint8_t> bytes;
    stbtt_fontinfo info{};
    float perUnit = 1;  // ems per font unit
  };
  std::vector<Face> faces;
  float ascender = 0.8f, descender = 0.2f, lineHeight = 1.2f, spaceAdvance = 0.3f;
  struct Mapped {
    int face = -1;  // -1: no face has it
    int glyph = 0;
    float advance = kBoxAdvance;
  };
  // Mutable because const lookups fill it. Misses are kept as well, so a face added after the
  // first lookup would not be asked for characters already seen.
  mutable std::unordered_map<char32_t, Mapped> mapped;

  // Asks the faces in order and caches the answer; a character that none has keeps the defaults,
  // face -1 and the box's advance. The reference stays valid while other characters are added,
  // because an unordered_map does not move its elements when it grows.
  const Mapped& map(char32_t c) const {
    if (const auto it = mapped.find(c); it != mapped.end()) return it->second;
    Mapped m;
    for (size_t i = 0; i < faces.size(); ++i) {
      const int glyph = stbtt_FindGlyphIndex(&faces[i].info, static_cast<int>(c));
      // Glyph 0 is TrueType's missing glyph, so the next face gets its turn.
      if (glyph == 0) continue;
      int advance = 0, bearing = 0;
      stbtt_GetGlyphHMetrics(&faces[i].info, glyph, &advance, &bearing);
      m = {static_cast<int>(i), glyph, static_cast<float>(advance) * faces[i].perUnit};
      break;
    }
    return mapped.emplace(c, m).first->second;
  }
};

namespace {

// Appends one face, or throws and leaves the list as it was. The constructor that reads files
// relies on this when it carries on after a bad fallback.
void load(std::vector<FontFace::Impl::Face>& faces, std::vector<uint8_t> bytes, const std::string& name) {
  faces.emplace_back();
  FontFace::Impl::Face& f = faces.back();
  // The bytes move in before stbtt_InitFont runs, because `info` keeps the pointer it is given
  // there.
  f.bytes = std::move(bytes);
  // The smallest font is longer than its table directory's head; stb_truetype reads that far unchecked.
  if (f.bytes.size() < 64) {
    faces.pop_back();
    throw FontError("the font " + name + " is not a TrueType font");
  }
  const int offset = stbtt_GetFontOffsetForIndex(f.bytes.data(), 0);
  if (offset < 0 || !stbtt_InitFont(&f.info, f.bytes.data(), offset)) {
    faces.pop_back();
    throw FontError("the font " + name + " is not a TrueType font");
  }
  // The size of one font unit in ems: with 2048 units to the em, an advance of 1024 becomes 0.5.
  f.perUnit = stbtt_ScaleForMappingEmToPixels(&f.info, 1.0f);
}

// The line measures come from the face itself, never from a fallback.
void measure(FontFace::Impl& impl) {
  const FontFace::Impl::Face& face = impl.faces.front();
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&face.info, &ascent, &descent, &gap);
  impl.ascender = static_cast<float>(ascent) * face.perUnit;
  // The descent is negative below the baseline, hence the sign. With 2000 units to the em, an
  // ascent of 1600, a descent of -400 and a gap of 100 give 0.8, 0.2 and a line height of 1.05.
  impl.descender = -static_cast<float>(descent) * face.perUnit;
  impl.lineHeight = static_cast<float>(ascent - descent + gap) * face.perUnit;
  // If no face maps the space, the preset 0.3 em stays.
  if (impl.map(U' ').face >= 0) impl.spaceAdvance = impl.map(U' ').advance;
}

}  // namespace

FontFace::FontFace(const std::string& path, const std::vector<std::string>& fallbacks) : impl_(std::make_unique<Impl>()) {
  load(impl_->faces, readFontFile(path), path);
  // A fallback that cannot be read is left out: the face alone still draws.
  for (const std::string& f : fallbacks) try {
      load(impl_->faces, readFontFile(f), f);
    } catch (const FontError&) {
    }
  // This comes after all the faces are loaded, because it looks up the space and that answer is
  // cached.
  measure(*impl_);
}

// Unlike a fallback read from a file, any bad font here throws; the message names it by its index,
// such as "font #1" for the second.
FontFace::FontFace(std::vector<std::vector<uint8_t>> fonts, const std::string& name) : impl_(std::make_unique<Impl>()) {
  // measure() reads the first face, so there has to be one.
  if (fonts.empty()) throw FontError("no font given for " + name);
  for (size_t i = 0; i < fonts.size(); ++i) load(impl_->faces, std::move(fonts[i]), name + " #" + std::to_string(i));
  measure(*impl_);
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
FontFace::~FontFace() = default;

bool FontFace::hasGlyph(char32_t c) const { return impl_->map(c).face >= 0; }

float FontFace::advance(char32_t c) const {
  // Looked up like other characters, a tab could end up with the replacement box's advance.
  if (c == U'\t') return impl_->spaceAdvance;
  return impl_->map(c).advance;
}

float FontFace::kerning(char32_t left, char32_t right) const {
  const Impl::Mapped &a = impl_->map(left), &b = impl_->map(right);
  // Two missing characters share face -1, so the first test keeps that value from being used as an
  // index. Glyph numbers of different faces have no kerning in common.
  if (a.face < 0 || a.face != b.face) return 0;
  const Impl::Face& f = impl_->faces[static_cast<size_t>(a.face)];
  return static_cast<float>(stbtt_GetGlyphKernAdvance(&f.info, a.glyph, b.glyph)) * f.perUnit;
}

float FontFace::ascender() const { return impl_->ascender; }
float FontFace::descender() const { return impl_->descender; }
float FontFace::lineHeight() const { return impl_->lineHeight; }

// Spaces, tabs and glyphs without an outline come back with zero size and no coverage, so a caller
// has to expect an empty bitmap.
GlyphBitmap FontFace::render(char32_t c, int pixelSize) {
  GlyphBitmap out;
  pixelSize = std::max(1, pixelSize);
  const float px = static_cast<float>(pixelSize);
  if (c == U'\t' || c == U' ') return out;
  const Impl::Mapped& m = impl_->map(c);
  if (m.face < 0) {
    // At 20 pixels the box is 10 wide and 14 high, starts 1 pixel after the pen and has a 1 pixel
    // stroke. The minimum of 3 x 4 leaves a hollow middle at tiny sizes.
    out.width = std::max(3, static_cast<int>(std::lround(kBoxWidth * px)));
    out.height = std::max(4, static_cast<int>(std::lround(kBoxHeight * px)));
    out.left = static_cast<int>(std::lround(kBoxLeft * px));
    // The box stands on the baseline.
    out.top = out.height;
    const int stroke = std::max(1, static_cast<int>(std::lround(px / 14)));
    out.coverage.assign(static_cast<size_t>(out.width * out.height), 0);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x)
        if (x < stroke || y < stroke || x >= out.width - stroke || y >= out.height - stroke)
          out.coverage[static_cast<size_t>(y * out.width + x)] = 255;
    return out;
  }
  const Impl::Face& f = impl_->faces[static_cast<size_t>(m.face)];
  const float scale = f.perUnit * px;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // This box has y running down from the baseline: a glyph reaching 15 pixels above it and 4 below
  // has y0 = -15 and y1 = 4, which makes the height 19 and `top` 15.
  stbtt_GetGlyphBitmapBox(&f.info, m.glyph, scale, scale, &x0, &y0, &x1, &y1);
  if (x1 <= x0 || y1 <= y0) return out;
  out.width = x1 - x0;
  out.height = y1 - y0;
  out.left = x0;
  out.top = -y0;
  out.coverage.assign(static_cast<size_t>(out.width * out.height), 0);
  // The stride equals the width, so the rows are packed without padding.
  stbtt_MakeGlyphBitmap(&f.info, out.coverage.data(), out.width, out.height, out.width, scale, scale, m.glyph);
  return out;
}

}  // namespace duelrun::render
