// The renderer draws a reference scene (a lit box on a checkered floor under the sky, a
// runner's figure with its shadow, a floating label, an icon and a line of text) as the
// stored picture shows it, compared region by region: each cell of a 12 x 20 grid keeps its
// mean colour within a tolerance that rasterisers' small differences (Mesa versions,
// edge rules) stay inside and a wrong light, colour, place or missing piece does not.
// DUELRUN_REFERENCE_OUT=FILE writes the picture drawn, to look at or to store anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "desktop/game_window.h"
#include "desktop/png_file.h"
#include "render/font.h"
#include "render/program.h"
#include "render/renderer.h"

namespace duelrun::render {
namespace {

constexpr int kWidth = 540, kHeight = 960, kColumns = 12, kRows = 20;
constexpr int kTolerance = 14;  // of 255, per channel, on a cell's mean

view::View referenceScene() {
  view::View v;
  v.scene = 4;
  v.clock = 1;
  v.camera.position = {0, 4, -9};
  v.camera.forward = view::ViewVec3{0, -0.25f, 1};
  v.camera.up = {0, 1, 0};
  view::ShapeView floor;
  floor.object = 1;
  floor.kind = view::ShapeView::Kind::Box;
  floor.centre = {0, -0.5f, 30};
  floor.size = {12, 1, 90};
  floor.colour = {0.45f, 0.42f, 0.4f, 1};
  view::ShapeView box;
  box.object = 2;
  box.kind = view::ShapeView::Kind::Box;
  box.centre = {-2.5f, 1.25f, 6};
  box.size = {2.5f, 2.5f, 2.5f};
  box.colour = {0.85f, 0.2f, 0.15f, 1};
  box.label = "Box";
  view::ShapeView ball;
  ball.object = 3;
  ball.kind = view::ShapeView::Kind::Sphere;
  ball.centre = {2.5f, 1, 9};
  ball.size = {1.6f, 1.6f, 1.6f};
  ball.colour = {0.95f, 0.8f, 0.1f, 1};
  v.shapes = {floor, box, ball};
  view::FigureView runner;
  runner.object = 4;
  runner.character = 1;
  runner.position = {0, 0, 2};
  runner.time = 0.5;
  v.figures = {runner};
  view::WidgetView icon;
  icon.object = 5;
  icon.kind = view::WidgetView::Kind::Image;
  icon.rect = {60, 1620, 200, 200};
  icon.hasImage = true;
  icon.imageColour = {1, 0.8f, 0.1f, 1};
  icon.sprite = "icon:coin";
  view::WidgetView text;
  text.object = 6;
  text.kind = view::WidgetView::Kind::Text;
  text.rect = {300, 1640, 720, 160};
  text.hasText = true;
  text.text = "Reference";
  text.textColour = {1, 1, 1, 1};
  text.fontSize = 90;
  v.widgets = {icon, text};
  return v;
}

struct Cells {
  std::vector<int> mean;  // r, g, b per cell, rows from the top
};

Cells cells(const unsigned char* rgba, int width, int height) {
  Cells c;
  c.mean.assign(kColumns * kRows * 3, 0);
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column) {
      long sum[3] = {0, 0, 0}, n = 0;
      for (int y = row * height / kRows; y < (row + 1) * height / kRows; ++y)
        for (int x = column * width / kColumns; x < (column + 1) * width / kColumns; ++x, ++n)
          for (int k = 0; k < 3; ++k) sum[k] += rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4 + k];
      for (int k = 0; k < 3; ++k) c.mean[static_cast<size_t>((row * kColumns + column) * 3 + k)] = static_cast<int>(sum[k] / (n ? n : 1));
    }
  return c;
}

TEST(ReferenceScene, EachRegionKeepsItsColour) {
  desktop::WindowSettings settings;
  settings.width = kWidth;
  settings.height = kHeight;
  settings.software = true;
  settings.vsync = false;
  std::unique_ptr<desktop::GameWindow> window;
  try {
    window = std::make_unique<desktop::GameWindow>(settings);
  } catch (const desktop::WindowError& e) {
    GTEST_SKIP() << e.what();
  }
  const FontFiles files = findFontFiles(debianFontFiles());
  FontFace regular(files.regular), bold(files.bold);
  Renderer renderer(regular, bold);
  const view::View scene = referenceScene();
  renderer.draw(scene, window->width(), window->height());
  ASSERT_EQ(glErrors(), "");
  ASSERT_EQ(window->width(), kWidth);
  ASSERT_EQ(window->height(), kHeight);
  const std::vector<uint8_t> drawn = renderer.readPixels(kWidth, kHeight);
  if (const char* out = std::getenv("DUELRUN_REFERENCE_OUT")) desktop::writePng(out, kWidth, kHeight, drawn);

  int w = 0, h = 0, channels = 0;
  unsigned char* stored = stbi_load(DUELRUN_REFERENCE_PICTURE, &w, &h, &channels, 4);
  ASSERT_NE(stored, nullptr) << DUELRUN_REFERENCE_PICTURE;
  ASSERT_EQ(w, kWidth);
  ASSERT_EQ(h, kHeight);
  const Cells want = cells(stored, w, h), got = cells(drawn.data(), kWidth, kHeight);
  stbi_image_free(stored);
  int off = 0;
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column)
      for (int k = 0; k < 3; ++k) {
        const size_t at = static_cast<size_t>((row * kColumns + column) * 3 + k);
        if (std::abs(want.mean[at] - got.mean[at]) > kTolerance) {
          ++off;
          ADD_FAILURE() << "cell " << column << "," << row << " channel " << "rgb"[k] << ": " << got.mean[at] << ", stored "
                        << want.mean[at];
        }
      }
  EXPECT_EQ(off, 0);
}

}  // namespace
}  // namespace duelrun::render
