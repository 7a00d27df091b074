// The endless run on autopilot: the cost of one frame with a full track, and the
// object count and resident memory over thirty simulated minutes (they must stay flat).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "game/scene_index.h"
#include "sim/phone.h"

namespace {

using duelrun::sim::frameStartMicros;
using duelrun::sim::Phone;

// Takes the number after the "VmRSS:" label: substr(6) drops the label, and stol skips the padding
// and stops at the unit. Returns 0 where the file or the line is absent.
long residentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

std::unique_ptr<Phone> endlessPhone() {
  auto phone = std::make_unique<Phone>(0, 1, std::filesystem::path(), std::vector<duelrun::script::Section>{});
  phone->useAutopilot();
  phone->app().prefs().setInt("Selected_Character", 1);
  phone->app().scenes().loadNow(duelrun::kEndlessScene);
  return phone;
}

void EndlessFrame(benchmark::State& state) {
  auto phone = endlessPhone();
  int64_t k = 0;
  // 600 frames at 60 a second are ten simulated seconds. The timed loop goes on from the same k,
  // so the frame times keep rising without a jump.
  for (; k < 600; ++k) phone->frame(frameStartMicros(k, 60));  // a full track
  for (auto _ : state) phone->frame(frameStartMicros(k++, 60));
  state.counters["objects"] = static_cast<double>(phone->app().objects().size());
}
BENCHMARK(EndlessFrame);

void EndlessThirtyMinutes(benchmark::State& state) {
  for (auto _ : state) {
    // A new phone for each iteration, so that objects of an earlier run cannot enter the counts.
    auto phone = endlessPhone();
    int64_t k = 0;
    for (; k < 60 * 60; ++k) phone->frame(frameStartMicros(k, 60));
    // The baseline is taken after 3,600 frames, one simulated minute, so that loading the scene
    // and first filling the track do not count as growth.
    const long rssAfterOneMinute = residentKilobytes();
    const double objectsAfterOneMinute = static_cast<double>(phone->app().objects().size());
    for (; k < 60 * 60 * 30; ++k) phone->frame(frameStartMicros(k, 60));
    state.counters["objects_at_1min"] = objectsAfterOneMinute;
    state.counters["objects_at_30min"] = static_cast<double>(phone->app().objects().size());
    state.counters["rss_growth_kB"] = static_cast<double>(residentKilobytes() - rssAfterOneMinute);
    state.counters["frames"] = static_cast<double>(k);
  }
}
// One iteration is already 108,000 frames, so the library is kept from repeating it.
BENCHMARK(EndlessThirtyMinutes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
