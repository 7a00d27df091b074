// duelrun-sim endless: the endless run of one phone, scripted or on autopilot, until
// the run is over or the seconds are up.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "content/tuning.h"
#include "runner/level_manager.h"
#include "runner/runner_controller.h"
#include "sim/commands.h"
#include "sim/json_numbers.h"
#include "sim/phone.h"

namespace duelrun::sim {

int runEndless(const Options& options) {
  const double seconds = options.seconds.value_or(60.0);
  if (options.autopilot && !options.scripts.empty()) throw UsageError("options --script and --autopilot exclude each other");
  if (options.scripts.size() > (options.scripts.count(0) ? 1u : 0u))
    throw UsageError("option --script: the endless command has only phone 0");
  std::vector<Section> script;
  std::string scriptName;
  if (auto it = options.scripts.find(0); it != options.scripts.end()) {
    script = loadScript(it->second);
    scriptName = it->second;
  }

  DataDirectory data(options.data);
  std::unique_ptr<TraceFile> trace;
  if (!options.trace.empty()) trace = std::make_unique<TraceFile>(options.trace);

  Phone phone(0, options.seed, data.forPhone(0), std::move(script), scriptName);
  phone.setTrace(trace.get());
  if (options.autopilot) phone.useAutopilot();
  engine::App& app = phone.app();
  app.prefs().setInt("Selected_Character", options.character);
  app.scenes().loadNow(content::kEndlessScene);

  int64_t k = 0;
  auto runner = [&]() -> TPC* {
    engine::GameObject* player = app.findWithTag("Player");
    return player ? player->getComponent<TPC>() : nullptr;
  };
  for (; engine::toSeconds(frameStartMicros(k, options.fps)) < seconds; ++k) {
    phone.frame(frameStartMicros(k, options.fps));
    if (TPC* tpc = runner(); tpc && tpc->gameOverDone()) {
      ++k;
      break;
    }
  }

  nlohmann::json summary;
  LM* level = nullptr;
  if (engine::GameObject* holder = app.findWithTag("LevelManager")) level = holder->getComponent<LM>();
  TPC* tpc = runner();
  summary["score"] = level ? level->ScoreVar + level->BonasScore : 0;
  summary["distance"] = tpc ? shortest(tpc->transform().position().z) : 0.0;
  summary["tiles_laid"] = level ? level->tilesLaid : 0;
  summary["fruit"] = level ? level->fruitPaid : 0;
  summary["hits"] = tpc ? tpc->hits : 0;
  summary["seconds"] = engine::toSeconds(frameStartMicros(k, options.fps));
  std::cout << summary.dump() << std::endl;
  return 0;
}

}  // namespace duelrun::sim
