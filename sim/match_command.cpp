// duelrun-sim match: two phones log in, reach the hub, press Quick Match, meet on the
// pre-game panel and load the race scene. Phone 1 presses once phone 0 waits in its room:
// two searches that reach the service in the same instant both find no room and both wait.
#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "account/account_manager.h"
#include "game/scene_index.h"
#include "menus/hub.h"
#include "net/match_manager.h"
#include "sim/commands.h"
#include "sim/flow_pilot.h"
#include "sim/match_steps.h"
#include "sim/phone.h"
#include "sim/phone_services.h"

namespace duelrun::sim {

namespace {
// Seconds of the frame clock, used when --seconds is absent. They cover boot and login as well as
// the search and the loading of the race scene.
constexpr double kDefaultSeconds = 120;

}  // namespace

// Builds both phones, steps them in lockstep until both are in the race scene or the time is up,
// then prints the summaries. `data` is declared first and so destroyed last: a temporary directory
// outlives the services and phones that were given paths in it.
int runMatch(const Options& options) {
  DataDirectory data(options.data);
  // Only "enet" selects ENet in this argument; "local" and "websocket" both pass Local.
  // useTransportsOf then gets the whole of the options, including the settings for single phones.
  ServiceSetup services(options.server, data.forServices(),
                        options.transport == "enet" ? hosting::Transport::Enet : hosting::Transport::Local, options.latencyMs);
  services.useTransportsOf(options);
  std::unique_ptr<TraceFile> trace = options.trace.empty() ? nullptr : std::make_unique<TraceFile>(options.trace);
  std::vector<std::unique_ptr<Phone>> phones;
  std::vector<std::unique_ptr<FlowPilot>> pilots;
  for (int k = 0; k < 2; ++k) {
    const auto script = options.scripts.find(k);
    phones.push_back(std::make_unique<Phone>(
        k, options.seed, data.forPhone(k),
        script != options.scripts.end() ? script::loadScript(script->second) : std::vector<script::Section>{},
        script != options.scripts.end() ? script->second : "script"));
    phones.back()->setTrace(trace.get());
    // Looks the phone up at call time through a reference to the vector, so phone 0 can reach
    // phone 1 although that one is created later. Frames start only after the loop, when both
    // exist. Any other number gives null, which stands for an unknown phone.
    phones.back()->setPeers([&phones](int n) { return n >= 0 && n < 2 ? &phones[static_cast<size_t>(n)]->app() : nullptr; });
    engine::App& app = phones.back()->app();
    services.equip(app, k);
    // "Runner" and six characters of the device id make 12, the longest name that --name accepts.
    const std::string name = options.name.empty() ? "Runner" + app.device().uniqueId().substr(0, 6) : options.name;
    pilots.push_back(std::make_unique<FlowPilot>(name, k + 1, FlowPilot::Goal::Hub));
    // The pilot lives on the heap, so this pointer stays good when the vector grows for the second
    // phone.
    FlowPilot* pilot = pilots.back().get();
    phones.back()->setBeforeFrame([pilot](engine::App& a) { pilot->frame(a); });
    // Comes last, so the services and the pilot's hook are in place when the boot scene loads.
    app.scenes().loadNow(kBootScene);
  }
  engine::App& first = phones[0]->app();
  engine::App& second = phones[1]->app();

  const double seconds = options.seconds.value_or(kDefaultSeconds);
  const auto wallStart = std::chrono::steady_clock::now();
  bool firstPressed = false, secondPressed = false, reached = false;
  // Each start is computed from the frame number and not summed up, so rounding can't pile up: at
  // 60 fps frame 1 starts at 16666 and frame 3 at exactly 50000 microseconds. With 120 s the last
  // frame is number 7199.
  for (int64_t k = 0; engine::toSeconds(frameStartMicros(k, options.fps)) < seconds; ++k) {
    const int64_t start = frameStartMicros(k, options.fps);
    // Real sockets need real time to pass, so a frame waits for its moment on the wall clock.
    // Otherwise the frames run as fast as they can.
    if (services.realTime()) std::this_thread::sleep_until(wallStart + std::chrono::microseconds(start));
    for (auto& phone : phones) phone->frame(start);
    // The flag takes the result of the press, so a press that fails is tried again on the next
    // frame, and one that worked is not repeated.
    if (!firstPressed && pilots[0]->done() && inLobby(first)) firstPressed = pressQuickMatch(first);
    NetworkManager* waiting = matchManager(first);
    if (firstPressed && !secondPressed && pilots[1]->done() && inLobby(second) && waiting &&
        waiting->state == NetworkManager::States::FindingMatch)
      secondPressed = pressQuickMatch(second);
    // Both phones must be in the race scene after the same frame; one that has been there and left
    // does not count.
    if (first.scenes().active() == kRaceScene && second.scenes().active() == kRaceScene) {
      reached = true;
      break;
    }
  }

  // Printed after a timeout as well, since the state history then shows how far each phone came.
  // Missing objects give empty strings, an empty list or false, so the keys are the same in every
  // summary.
  for (size_t k = 0; k < phones.size(); ++k) {
    engine::App& app = phones[k]->app();
    NetworkManager* nm = matchManager(app);
    auto* room = app.services().get<room::RoomClient>();
    nlohmann::json summary;
    summary["phone"] = k;
    const auto& vnm = Vemi_Net_Manager::VNM(app);
    summary["id"] = vnm ? vnm->MyPlayerId : std::string();
    summary["name"] = vnm ? vnm->Player_Name : std::string();
    summary["master"] = room && room->in_room() && room->is_master_client();
    nlohmann::json states = nlohmann::json::array();
    if (nm)
      for (auto s : nm->StateHistory()) states.push_back(NetworkManager::StateName(s));
    summary["states"] = states;
    summary["opponent_name"] = nm ? nm->OtherPlayerName : std::string();
    summary["opponent_id"] = nm ? nm->OtherPlayerID : std::string();
    summary["scene"] = app.scenes().active();
    summary["shown"] = pilots[k]->shown();
    std::cout << summary.dump() << std::endl;
  }
  if (!reached) {
    std::cerr << "duelrun-sim: the phones did not both reach the race scene within " << seconds << " s";
    for (size_t k = 0; k < phones.size(); ++k) std::cerr << "; phone " << k << ": " << standing(phones[k]->app());
    std::cerr << "\n";
  }
  return reached ? 0 : 1;
}

}  // namespace duelrun::sim
