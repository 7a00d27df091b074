// duelrun-sim endless: one phone's whole endless flow: the boot screen, touch to start,
// login (a new phone makes its account and picks a name), the hub, the Endless button,
// the run (scripted or on autopilot), the game over, the reward panel and its OK.
#include <chrono>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "game/scene_index.h"
#include "runner/level_manager.h"
#include "runner/runner_controller.h"
#include "sim/commands.h"
#include "sim/flow_pilot.h"
#include "sim/json_numbers.h"
#include "sim/phone.h"
#include "sim/phone_services.h"

namespace duelrun::sim {

namespace {

// Time allowed after --seconds for the run to end and the reward to show.
constexpr double kGraceSeconds = 120;

// substr takes at most six characters, so a shorter device id is used whole: "3fa9c1d2" gives
// "Runner3fa9c1" and "ab" gives "Runnerab".
std::string defaultName(const std::string& deviceId) { return "Runner" + deviceId.substr(0, 6); }

}  // namespace

int runEndless(const Options& options) {
  const double seconds = options.seconds.value_or(60.0);
  if (options.autopilot && !options.scripts.empty()) throw UsageError("options --script and --autopilot exclude each other");
  if (options.scripts.size() > (options.scripts.count(0) ? 1u : 0u))
    throw UsageError("option --script: the endless command has only phone 0");
  std::vector<script::Section> script;
  std::string scriptName;
  if (auto it = options.scripts.find(0); it != options.scripts.end()) {
    script = script::loadScript(it->second);
    scriptName = it->second;
  }

  DataDirectory data(options.data);
  ServiceSetup services(options.server, data.forServices());
  services.useTransportsOf(options);
  std::unique_ptr<TraceFile> trace;
  if (!options.trace.empty()) trace = std::make_unique<TraceFile>(options.trace);

  Phone phone(0, options.seed, data.forPhone(0), std::move(script), scriptName);
  engine::App& app = phone.app();
  services.equip(app, 0);
  phone.setTrace(trace.get());
  if (options.autopilot) phone.useAutopilot();
  FlowPilot pilot(options.name.empty() ? defaultName(app.device().uniqueId()) : options.name, options.character);
  phone.setBeforeFrame([&pilot](engine::App& a) { pilot.frame(a); });
  app.scenes().loadNow(kBootScene);

  const auto wallStart = std::chrono::steady_clock::now();
  // A phone whose error console opened before it ever reached the hub is on the error path of a
  // back-end it cannot reach: that is as far as the run goes.
  bool reachedHub = false;
  const auto offline = [&] { return !reachedHub && !pilot.shown().empty(); };
  int64_t k = 0;
  for (; engine::toSeconds(frameStartMicros(k, options.fps)) < seconds + kGraceSeconds && !pilot.done() && !offline(); ++k) {
    const int64_t at = frameStartMicros(k, options.fps);
    if (engine::toSeconds(at) >= seconds) phone.autopilot().stop();
    if (services.realTime()) std::this_thread::sleep_until(wallStart + std::chrono::microseconds(at));
    phone.frame(at);
    reachedHub = reachedHub || app.scenes().active() == kHubScene;
  }
  if (pilot.done()) phone.frame(frameStartMicros(k++, options.fps));  // the OK takes effect
  if (offline())
    app.log().error("the run did not reach its reward: the phone could not reach its back-end and shows \"",
                    pilot.shown().back(), "\"");
  else if (!pilot.done())
    app.log().error("the run did not reach its reward within ", seconds + kGraceSeconds, " s (scene ", app.scenes().active(),
                    pilot.shown().empty() ? std::string() : ", shown \"" + pilot.shown().back() + "\"", ")");

  nlohmann::json summary;
  LM* level = nullptr;
  if (engine::GameObject* holder = app.findWithTag("LevelManager")) level = holder->getComponent<LM>();
  engine::GameObject* player = app.findWithTag("Player");
  TPC* tpc = player ? player->getComponent<TPC>() : nullptr;
  summary["score"] = level ? level->ScoreVar + level->BonasScore : 0;
  summary["distance"] = tpc ? shortest(tpc->transform().position().z) : 0.0;
  summary["tiles_laid"] = level ? level->tilesLaid : 0;
  summary["fruit"] = level ? level->fruitPaid : 0;
  summary["hits"] = tpc ? tpc->hits : 0;
  summary["seconds"] = engine::toSeconds(frameStartMicros(k, options.fps));
  const FlowPilot::Report& r = pilot.report();
  summary["coins_before"] = r.coinsBefore;
  summary["coins_after"] = r.coinsAfter;
  summary["earned"] = r.earned;
  summary["stars"] = r.stars;
  summary["shown"] = pilot.shown();
  std::cout << summary.dump() << std::endl;
  return pilot.done() ? 0 : 1;
}

}  // namespace duelrun::sim
