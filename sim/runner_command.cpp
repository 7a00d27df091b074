// duelrun-sim runner: one runner on a long floor, driven by a script.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "game/scene_index.h"
#include "runner/runner_controller.h"
#include "sim/commands.h"
#include "sim/json_numbers.h"
#include "sim/phone.h"

namespace duelrun::sim {

int runRunner(const Options& options) {
  const double seconds = options.seconds.value_or(10.0);
  std::vector<script::Section> script;
  std::string scriptName;
  if (auto it = options.scripts.find(0); it != options.scripts.end()) {
    script = script::loadScript(it->second);
    scriptName = it->second;
  }
  // Phone 0 may have a script or not, but no other phone may. Scripts for 0 and 1 give 2 > 1 and a
  // script for 1 alone gives 1 > 0, so both raise the error.
  if (options.scripts.size() > (options.scripts.count(0) ? 1u : 0u))
    throw UsageError("option --script: the runner command has only phone 0");

  DataDirectory data(options.data);
  // Declared before the phone, which is given a bare pointer to it, so the trace is destroyed
  // after the phone.
  std::unique_ptr<TraceFile> trace;
  if (!options.trace.empty()) trace = std::make_unique<TraceFile>(options.trace);

  Phone phone(0, options.seed, data.forPhone(0), std::move(script), scriptName);
  phone.setTrace(trace.get());
  phone.app().scenes().loadNow(kRunnerTestScene);

  // Each start comes from the frame number, so no rounding adds up, and a frame that would start
  // exactly at `seconds` is not run.
  for (int64_t k = 0; engine::toSeconds(frameStartMicros(k, options.fps)) < seconds; ++k)
    phone.frame(frameStartMicros(k, options.fps));

  nlohmann::json summary{{"seconds", seconds}};
  // With no runner in the scene the summary holds only the seconds, and the command still returns
  // 0.
  if (engine::GameObject* runner = phone.app().findWithTag("Player"))
    if (auto* tpc = runner->getComponent<TPC>()) {
      summary["Lane"] = tpc->Lane;
      summary["pos"] = vec(runner->transform().position());
      summary["PlayerState"] = tpc->PlayerState;
    }
  std::cout << summary.dump() << std::endl;
  return 0;
}

}  // namespace duelrun::sim
