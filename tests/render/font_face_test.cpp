// The renderer's TrueType face, read with stb_truetype from the Debian font: the scripts
// the game's texts use all have glyphs, a script the face lacks comes from a fallback,
// anything else becomes a replacement box, glyphs are rendered at the size they are drawn,
// and a missing font fails with a clear message.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "render/font.h"

namespace duelrun::render {
namespace {

namespace fs = std::filesystem;

// Checks the glyph coverage, bitmaps, line measures and file lookup behind the renderer's text.
// debianFont() looks the installed files up once per process and keeps the answer, found or null,
// in a static. The DebianFont fixture skips its tests on null and otherwise opens a new regular
// face without fallbacks for each test, so a test that needs fallbacks builds its own face. The
// FontFiles test needs no installed font, as it works on files it writes to a temporary directory.
const FontFiles* debianFont() {
  static const FontFiles* found = [] {
    try {
      // Static, so the returned pointer stays valid after the lambda ends.
      static const FontFiles files = findFontFiles(debianFontFiles());
      return &files;
    } catch (const FontError&) {
      // The cast gives both returns one type; a bare nullptr would make the lambda's return types
      // conflict.
      return static_cast<const FontFiles*>(nullptr);
    }
  }();
  return found;
}

// Only coverage above 64 of 255, about a quarter, counts as ink, so faint smoothed edges alone do
// not pass for a glyph.
int inkedPixels(const GlyphBitmap& b) {
  return static_cast<int>(std::count_if(b.coverage.begin(), b.coverage.end(), [](uint8_t c) { return c > 64; }));
}

class DebianFont : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test touches a null face_.
    if (!debianFont()) GTEST_SKIP() << "no Debian font installed (fonts-dejavu-core)";
    face_ = std::make_unique<FontFace>(debianFont()->regular);
  }
  std::unique_ptr<FontFace> face_;
};

TEST_F(DebianFont, LatinGreekCyrillicAndPunctuationAllHaveGlyphs) {
  const std::u32string scripts[] = {
      U"AZaz09",
      U"\u00E0\u00E1\u00E2\u00E3\u00E4\u00E5\u00E7\u00E8\u00E9\u00EA\u00EB\u00ED\u00EE\u00EF\u00F1\u00F3\u00F4\u00F6\u00F8"
      U"\u00FA\u00FC\u00FD\u00DF\u00C9\u00D1\u00C5\u0141\u0142\u0150\u0151\u0160\u0161\u017D\u017E\u0107\u010D\u0119\u011F"
      U"\u0131\u015F\u0153\u0152",
      U"\u0391\u0392\u0393\u0394\u03A9\u03B1\u03B2\u03B3\u03BB\u03C9\u03AC\u03CE",
      U"\u0410\u0411\u0416\u042F\u0430\u0431\u0436\u044F\u0401\u0451\u0404\u0456\u0457",
      U"\u2019\u2018\u201C\u201D\u2013\u2014\u2026\u00AB\u00BB\u00A1\u00BF!?.,;:'\"()[]-+%&@#\u20AC\u00A3",
  };
  for (const std::u32string& script : scripts)
    for (char32_t c : script) {
      SCOPED_TRACE(static_cast<uint32_t>(c));
      EXPECT_TRUE(face_->hasGlyph(c));
      EXPECT_GT(inkedPixels(face_->render(c, 24)), 0);
    }
}

TEST_F(DebianFont, AnyOtherCharacterIsAHollowBoxOnTheBaseline) {
  // An ideograph, a Hangul syllable, a private-use character, a control character and one beyond
  // 16 bits.
  for (char32_t c : {U'\u4E2D', U'\uAC00', U'\uE000', U'\x01', U'\U00020000'}) {
    SCOPED_TRACE(static_cast<uint32_t>(c));
    EXPECT_FALSE(face_->hasGlyph(c));
    EXPECT_GT(face_->advance(c), 0.3f);
    const GlyphBitmap box = face_->render(c, 28);
    ASSERT_GT(box.width, 4);
    ASSERT_GT(box.height, 8);
    // top is measured upwards from the baseline to the first row, so top equal to height puts the
    // last row on it.
    EXPECT_EQ(box.top, box.height) << "standing on the baseline";
    EXPECT_EQ(box.coverage[0], 255) << "a corner";
    // Rows are stored one after another: in a box 10 wide and 20 high, the middle is 20 / 2 * 10 +
    // 5 = 105, row 10, column 5.
    EXPECT_EQ(box.coverage[static_cast<size_t>(box.height / 2 * box.width + box.width / 2)], 0) << "hollow";
  }
}

// Devanagari is not in DejaVu Sans: with Noto's faces as fallbacks it draws, and the
// same face read from bytes in memory (as a browser has its files) measures the same.
TEST_F(DebianFont, AScriptTheFaceLacksComesFromAFallback) {
  const char32_t ka = U'\u0915';
  // If the face had this letter itself, the checks below would prove nothing about fallbacks.
  ASSERT_FALSE(face_->hasGlyph(ka));
  const std::vector<std::string> fallbacks = debianFallbackFonts();
  if (fallbacks.empty()) GTEST_SKIP() << "no Noto faces installed (fonts-noto-core)";
  FontFace withFallbacks(debianFont()->regular, fallbacks);
  EXPECT_TRUE(withFallbacks.hasGlyph(ka));
  EXPECT_GT(inkedPixels(withFallbacks.render(ka, 32)), 20);
  EXPECT_FLOAT_EQ(withFallbacks.ascender(), face_->ascender()) << "the lines keep the face's own measures";
  FontFace fromBytes({readFontFile(debianFont()->regular)});
  EXPECT_FLOAT_EQ(fromBytes.advance(U'W'), face_->advance(U'W'));
  EXPECT_EQ(fromBytes.render(U'g', 30).coverage, face_->render(U'g', 30).coverage);
}

TEST_F(DebianFont, CurlyApostropheIsAShortMarkAtTheTopOfTheLine) {
  const int size = 40;
  const GlyphBitmap h = face_->render(U'H', size), apostrophe = face_->render(U'\u2019', size);
  ASSERT_GT(inkedPixels(apostrophe), 0);
  // With a capital about 29 pixels high at size 40, the mark must be under 14 high, its foot above
  // 9 and its top within 4 of the capital's.
  EXPECT_LT(apostrophe.height, h.height / 2);
  EXPECT_GT(apostrophe.top - apostrophe.height, h.top / 3) << "its foot well above the baseline";
  EXPECT_NEAR(apostrophe.top, h.top, size / 10);
}

TEST_F(DebianFont, GlyphsAreRenderedAtTheSizeTheyAreDrawn) {
  for (int size : {12, 24, 48, 96}) {
    SCOPED_TRACE(size);
    const GlyphBitmap h = face_->render(U'H', size);
    // At size 12 this expects 8.76, so 8 or 9 rows pass; at 96 it expects 70.08, so 70 or 71 do.
    EXPECT_NEAR(h.height, 0.73 * size, 1.0) << "cap height in whole pixels of this size";
    EXPECT_EQ(h.top, h.height) << "on the baseline";
    // A scaled-up small bitmap has soft stems; one drawn at this size has solid ones.
    if (size >= 24) {
      EXPECT_EQ(*std::max_element(h.coverage.begin(), h.coverage.end()), 255);
    }
  }
}

TEST_F(DebianFont, MeasuresForLayout) {
  EXPECT_GT(face_->advance(U'W'), face_->advance(U'i'));
  EXPECT_FLOAT_EQ(face_->advance(U'\t'), face_->advance(U' '));
  EXPECT_GT(face_->ascender(), 0.6f);
  EXPECT_GT(face_->descender(), 0.1f);
  // The small slack absorbs float rounding when the line has no extra gap.
  EXPECT_GE(face_->lineHeight(), face_->ascender() + face_->descender() - 1e-4f);
  EXPECT_LE(face_->kerning(U'A', U'V'), 0) << "a kerned pair never moves apart";
  EXPECT_EQ(face_->render(U' ', 20).coverage.size(), 0u) << "a blank draws nothing";
}

TEST(FontFiles, TheFirstPresentFaceWinsAndBoldFallsBackToRegular) {
  // The process id keeps test processes running side by side out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("duelrun-fonts-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string present = (dir / "Sans.ttf").string(), bold = (dir / "Sans-Bold.ttf").string();
  // The temporary stream closes at the end of the statement, so the byte is on disk before the
  // lookup.
  std::ofstream(present) << "x";
  std::ofstream(bold) << "x";
  const std::string missing = (dir / "Missing.ttf").string();

  // Each pair is regular, then bold. The first pair's bold exists, yet the pair is passed over
  // because its regular face is missing.
  FontFiles f = findFontFiles({{missing, bold}, {present, bold}});
  EXPECT_EQ(f.regular, present);
  EXPECT_EQ(f.bold, bold);
  f = findFontFiles({{present, missing}});
  EXPECT_EQ(f.bold, present) << "no bold file: the regular face serves";

  try {
    findFontFiles({{missing, bold}});
    ADD_FAILURE() << "found a missing font";
  } catch (const FontError& e) {
    // The message has to name both the path tried and the package to install.
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("fonts-dejavu-core"), std::string::npos) << e.what();
  }
  // A file that is there but no font.
  try {
    FontFace face(present);
    ADD_FAILURE() << "read a font from one byte";
  } catch (const FontError& e) {
    EXPECT_NE(std::string(e.what()).find(present), std::string::npos) << e.what();
  }
  // The checks above are all non-fatal, so a failed one still reaches this clean-up.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace duelrun::render
