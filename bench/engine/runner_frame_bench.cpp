// Cost of one frame of the runner scene at 60 fps: the frame with its fixed steps.
#include <benchmark/benchmark.h>

#include "content/content.h"
#include "game/scene_index.h"
#include "platform/engine/app.h"

namespace {

void RunnerSceneFrame(benchmark::State& state) {
  duelrun::engine::App app(duelrun::engine::AppConfig{});
  duelrun::content::install(app);
  app.scenes().loadNow(duelrun::kRunnerTestScene);
  int64_t k = 0;
  for (auto _ : state) {
    app.frame(k * 1'000'000 / 60);
    ++k;
    if (k % 6000 == 0) {  // keep the runner on its floor
      state.PauseTiming();
      app.scenes().loadNow(duelrun::kRunnerTestScene);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RunnerSceneFrame);

}  // namespace


