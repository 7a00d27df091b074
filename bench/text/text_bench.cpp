// What the window's type costs with the Debian font: best-fit layout of the tutorial's
// longest page in its box (the work a new text or box size costs once, before the
// window caches it), and rendering one glyph into a bitmap (once per glyph and size).
#include <benchmark/benchmark.h>

#include <memory>

#include "render/font.h"

namespace {

using namespace duelrun::render;
using namespace duelrun::view;

const std::u32string kPage = decodeUtf8(
    "Character selction will take you to characters place where you can select and unlock new player and even "
    "customize your player.");

std::unique_ptr<FontFace> loadFace(benchmark::State& state) {
  try {
    return std::make_unique<FontFace>(findFontFiles(debianFontFiles()).regular);
  } catch (const FontError& e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

// state.range(0): the box's width in window pixels (380 at 540 x 960, 760 at 1080 x 1920).
void FitTutorialPage(benchmark::State& state) {
  const auto face = loadFace(state);
  if (!face) return;
  const float width = static_cast<float>(state.range(0)), scale = width / 760;
  for (auto _ : state) benchmark::DoNotOptimize(fitText(kPage, width, 170 * scale, 32 * scale, *face));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FitTutorialPage)->Arg(380)->Arg(760)->Arg(190);

// state.range(0): pixels to the em.
void RenderGlyph(benchmark::State& state) {
  const auto face = loadFace(state);
  if (!face) return;
  const int size = static_cast<int>(state.range(0));
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(face->render(kPage[i++ % kPage.size()], size));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RenderGlyph)->Arg(16)->Arg(32)->Arg(96);

}  // namespace

BENCHMARK_MAIN();
