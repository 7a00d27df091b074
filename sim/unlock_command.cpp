// duelrun-sim unlock: a phone goes to the hub, opens the character panel, steps to the
// target character and asks to unlock it; the summary shows the flags and coins after.
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "account/account_manager.h"
#include "game/scene_index.h"
#include "menus/character_selection.h"
#include "menus/hub.h"
#include "sim/commands.h"
#include "sim/flow_pilot.h"
#include "sim/phone.h"
#include "sim/phone_services.h"

namespace duelrun::sim {

namespace {

// Frames a step takes to settle (the record's answers arrive from the service pump).
constexpr int kSettleFrames = 30;
// Seconds of the frame clock the phone has to reach the hub, unless --seconds says otherwise.
constexpr double kBootSeconds = 60;

}  // namespace

// Boots one frame at a time until the pilot is done, then gives the panel steps a fixed number of
// frames to settle. Returns 1 when the hub was not reached in time. A character that could not be
// asked for still gives 0, with "asked" false in the summary.
int runUnlock(const Options& options) {
  if (!options.target || *options.target < 1 || *options.target > 5)
    throw UsageError("option --target: the character to unlock, 1 to 5");
  DataDirectory data(options.data);
  ServiceSetup services(options.server, data.forServices());
  services.useTransportsOf(options);
  const auto script = options.scripts.find(0);
  Phone phone(0, options.seed, data.forPhone(0),
              script != options.scripts.end() ? script::loadScript(script->second) : std::vector<script::Section>{},
              script != options.scripts.end() ? script->second : "script");
  std::unique_ptr<TraceFile> trace = options.trace.empty() ? nullptr : std::make_unique<TraceFile>(options.trace);
  // The phone gets a plain pointer, null when no trace was asked for. The unique_ptr keeps
  // ownership, so it has to live as long as frames run.
  phone.setTrace(trace.get());
  engine::App& app = phone.app();
  services.equip(app, 0);
  FlowPilot pilot(options.name.empty() ? "Runner" + app.device().uniqueId().substr(0, 6) : options.name,
                  options.character, FlowPilot::Goal::Hub);
  phone.setBeforeFrame([&pilot](engine::App& a) { pilot.frame(a); });
  app.scenes().loadNow(kBootScene);

  int64_t k = 0;
  const Pacer pacer(services.realTime());
  // The counter k carries on between calls, so the frame clock never starts over: after 100 boot
  // frames, frames(30) runs frames 100 to 129.
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i, ++k) {
      pacer.waitFor(frameStartMicros(k, options.fps));
      phone.frame(frameStartMicros(k, options.fps));
    }
  };
  // "asked" tells only that the buttons were pressed. Whether the unlock went through has to be
  // read from the flags and coins, which are fetched at the time of the call.
  auto summary = [&](bool asked) {
    nlohmann::json out;
    out["phone"] = 0;
    out["target"] = *options.target;
    out["asked"] = asked;
    nlohmann::json flags = nlohmann::json::array();
    for (const char* key : {"C1", "C2", "C3", "C4", "C5"}) flags.push_back(app.prefs().getInt(key));
    out["flags"] = flags;
    out["coins"] = Vemi_Net_Manager::VNM(app) ? Vemi_Net_Manager::VNM(app)->Coins : 0;
    out["shown"] = pilot.shown();
    std::cout << out.dump() << std::endl;
  };
  const double bootSeconds = options.seconds.value_or(kBootSeconds);
  // The limit is counted in frames, with any fraction cut off: 60 seconds at 60 frames per second
  // allow 3600.
  const int64_t bootFrames = static_cast<int64_t>(bootSeconds * options.fps);
  for (int64_t i = 0; i < bootFrames && !pilot.done(); ++i) frames(1);
  if (!pilot.done()) {
    summary(false);
    std::cerr << "duelrun-sim: the phone did not reach the hub within " << bootSeconds << " s ("
              << (pilot.shown().empty() ? "scene " + std::to_string(app.scenes().active())
                                        : "shown \"" + pilot.shown().back() + "\"")
              << ")\n";
    return 1;
  }

  MultiplayerUI* hub = app.findObjectOfType<MultiplayerUI>();
  hub->Character_selection_btn->press();
  frames(kSettleFrames);
  // The selection is stepped down to 1 and then up, so the starting character does not matter:
  // target 3 takes two presses of Right. No frames run in these loops, so they count on each press
  // changing CurrentSelectedCharacter at once.
  Chr_Selection_UI* screen = hub->MMCharacterSelectionPanel->getComponent<Chr_Selection_UI>();
  while (screen->CurrentSelectedCharacter > 1) screen->Left->press();
  while (screen->CurrentSelectedCharacter < *options.target) screen->Right->press();
  bool asked = false;
  if (screen->Unlock->interactable) {
    screen->Unlock->press();
    screen->ConfirmPurchaseBtn->press();
    asked = true;
  }
  // Runs before the panel is closed, so that the answer to the request has frames to arrive in.
  frames(kSettleFrames);
  hub->CharacterSelectionExitBtn->press();
  frames(kSettleFrames);
  summary(asked);
  return 0;
}

}  // namespace duelrun::sim
