// duelrun-sim race: K pairs of phones log in, meet through the hub's Quick Match and race on
// autopilots (or scripts) until one "FG" ends it, then the finish panel's button takes each
// phone back to the hub. Pairs meet one after the other, so that each pair shares a room.
// At --seconds the autopilots stop dodging, so every race ends. --drop cuts a phone's network
// for a while; a phone whose error console came up has ended there.
#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "game/scene_index.h"
#include "menus/hub.h"
#include "net/match_manager.h"
#include "sim/commands.h"
#include "sim/flow_pilot.h"
#include "sim/match_steps.h"
#include "sim/network_faults.h"
#include "sim/phone.h"
#include "sim/phone_services.h"
#include "sim/race_outcome.h"

namespace duelrun::sim {

namespace {
constexpr double kDefaultSeconds = 120;
// Time allowed after --seconds for the last races to end and their panels to close.
constexpr double kGraceSeconds = 90;

std::vector<double> parseSkills(const std::string& text) {
  std::vector<double> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    try {
      size_t used = 0;
      const double v = std::stod(item, &used);
      if (used != item.size() || !(v >= 0 && v <= 1)) throw std::invalid_argument(item);
      out.push_back(v);
    } catch (const std::exception&) {
      throw UsageError("option --skill: \"" + text + "\" is not one or two numbers from 0 to 1 (A,B)");
    }
  }
  if (out.empty() || out.size() > 2) throw UsageError("option --skill: give one or two numbers from 0 to 1 (A,B)");
  return out;
}

// The remote calls and event codes one phone hears, with who sent them. A phone's trace shows
// what it heard as "received" and, as "sent", what its partner heard from it (a call to the
// master sent by the master itself is heard by that phone alone, and shows as received).
class Heard : public room::RoomListener {
 public:
  explicit Heard(room::RoomClient* room) : room_(room) {}
  void on_remote_call(const room::RemoteCall& call) override { add(call.sender, call.method); }
  void on_event(const room::CustomEvent& event) override { add(event.sender, std::to_string(event.code)); }
  void take(nlohmann::json& line, Heard* partner) {
    line["received"] = names_;
    names_.clear();
    nlohmann::json sent = nlohmann::json::array();
    if (partner) {
      const room::ActorNumber me = room_ ? room_->local_actor() : 0;
      for (const auto& [sender, name] : partner->fromOthers_)
        if (sender == me) sent.push_back(name);
      partner->fromOthers_.clear();
    }
    line["sent"] = sent;
  }

 private:
  void add(room::ActorNumber sender, const std::string& name) {
    names_.push_back(name);
    if (!room_ || sender != room_->local_actor()) fromOthers_.emplace_back(sender, name);
  }
  room::RoomClient* room_;
  std::vector<std::string> names_;
  std::vector<std::pair<room::ActorNumber, std::string>> fromOthers_;
};

}  // namespace

int runRace(const Options& options) {
  const int pairs = options.pairs;
  std::vector<double> skills = options.skill.empty() ? std::vector<double>{1.0} : parseSkills(options.skill);
  if (skills.size() == 1) skills.push_back(skills[0]);
  for (const auto& [phone, file] : options.scripts)
    if (phone < 0 || phone >= 2 * pairs) throw UsageError("option --script: there is no phone " + std::to_string(phone));
  if (options.autopilot && !options.scripts.empty()) throw UsageError("options --script and --autopilot exclude each other");

  for (const NetworkDrop& drop : options.drops)
    if (drop.phone >= 2 * pairs) throw UsageError("option --drop: there is no phone " + std::to_string(drop.phone));
  if (!options.drops.empty() && (options.transport == "enet" || !options.server.empty()))
    throw UsageError("option --drop: works only on the in-process services (not with --transport enet or --server)");

  DataDirectory data(options.data);
  ServiceSetup services(options.server, data.forServices(),
                        options.transport == "enet" ? hosting::Transport::Enet : hosting::Transport::Local, options.latencyMs);
  services.useTransportsOf(options);
  std::unique_ptr<TraceFile> trace;
  if (!options.trace.empty()) trace = std::make_unique<TraceFile>(options.trace);

  const int count = 2 * pairs;
  std::vector<std::unique_ptr<Phone>> phones;
  std::vector<std::unique_ptr<FlowPilot>> pilots;
  std::vector<std::unique_ptr<Heard>> heard;
  std::vector<RaceOutcome> outcomes(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    std::vector<script::Section> script;
    std::string scriptName = "script";
    if (auto it = options.scripts.find(k); it != options.scripts.end()) {
      script = script::loadScript(it->second);
      scriptName = it->second;
    }
    phones.push_back(std::make_unique<Phone>(k, options.seed, data.forPhone(k), std::move(script), scriptName));
    Phone& phone = *phones.back();
    engine::App& app = phone.app();
    services.equip(app, k);
    if (!options.scripts.count(k)) {
      phone.useAutopilot();
      phone.autopilot().setSkill(skills[static_cast<size_t>(k % 2)], options.seed * 7919 + static_cast<unsigned long long>(k));
    }
    const std::string name = options.name.empty() ? "Runner" + app.device().uniqueId().substr(0, 6) : options.name;
    pilots.push_back(std::make_unique<FlowPilot>(name, options.character, FlowPilot::Goal::Hub));
    FlowPilot* pilot = pilots.back().get();
    phone.setBeforeFrame([pilot](engine::App& a) { pilot->frame(a); });
    auto* room = app.services().get<room::RoomClient>();
    heard.push_back(std::make_unique<Heard>(room));
    if (room) room->add_listener(heard.back().get());
    app.scenes().loadNow(kBootScene);
  }
  for (int k = 0; k < count; ++k) {
    Heard* own = heard[static_cast<size_t>(k)].get();
    Heard* partner = heard[static_cast<size_t>(k ^ 1)].get();
    phones[static_cast<size_t>(k)]->setTraceExtra([own, partner](nlohmann::json& line) { own->take(line, partner); });
    phones[static_cast<size_t>(k)]->setTrace(trace.get());
    phones[static_cast<size_t>(k)]->setPeers(
        [&phones](int n) { return n >= 0 && n < static_cast<int>(phones.size()) ? &phones[static_cast<size_t>(n)]->app() : nullptr; });
  }

  const double seconds = options.seconds.value_or(kDefaultSeconds);
  const auto wallStart = std::chrono::steady_clock::now();
  std::vector<bool> firstPressed(static_cast<size_t>(pairs)), secondPressed(static_cast<size_t>(pairs));
  std::vector<bool> met(static_cast<size_t>(pairs));
  // Phones that left the lobby after their press: back in it without meeting, they press again.
  std::vector<bool> leftLobby(static_cast<size_t>(count));
  // A phone has ended when it is back in the hub from its finish panel, when it shows an error
  // console, or when its opponent shows one and this phone waits in the lobby again.
  auto consoleShown = [&](int i) { return !pilots[static_cast<size_t>(i)]->shown().empty(); };
  auto ended = [&](int i) {
    return outcomes[static_cast<size_t>(i)].backInHub() || consoleShown(i) ||
           (consoleShown(i ^ 1) && inLobby(phones[static_cast<size_t>(i)]->app()));
  };
  auto allBack = [&] {
    for (int i = 0; i < count; ++i)
      if (!ended(i)) return false;
    return true;
  };
  std::vector<int> dropsDone(options.drops.size());
  // What each phone was shown (finish panels, error consoles), in order.
  std::vector<std::vector<std::string>> shown(static_cast<size_t>(count));
  std::vector<size_t> consolesNoted(static_cast<size_t>(count));
  int64_t k = 0;
  for (; engine::toSeconds(frameStartMicros(k, options.fps)) < seconds + kGraceSeconds && !allBack(); ++k) {
    const int64_t start = frameStartMicros(k, options.fps);
    if (services.realTime()) std::this_thread::sleep_until(wallStart + std::chrono::microseconds(start));
    if (engine::toSeconds(start) >= seconds)
      for (auto& phone : phones) phone->autopilot().stop();
    for (size_t d = 0; d < options.drops.size(); ++d) {
      const NetworkDrop& drop = options.drops[d];
      const double now = engine::toSeconds(start);
      engine::App& app = phones[static_cast<size_t>(drop.phone)]->app();
      if (dropsDone[d] == 0 && now >= drop.from) {
        setNetworkCut(app, true);
        dropsDone[d] = 1;
      }
      if (dropsDone[d] == 1 && drop.to && now >= *drop.to) {
        setNetworkCut(app, false);
        dropsDone[d] = 2;
      }
    }
    for (auto& phone : phones) phone->frame(start);

    // Matchmaking, one pair at a time.
    for (int p = 0; p < pairs; ++p) {
      const size_t a = static_cast<size_t>(2 * p), b = a + 1;
      if (p > 0 && !met[static_cast<size_t>(p - 1)]) break;
      engine::App& first = phones[a]->app();
      engine::App& second = phones[b]->app();
      if (!firstPressed[static_cast<size_t>(p)] && pilots[a]->done() && inLobby(first))
        firstPressed[static_cast<size_t>(p)] = pressQuickMatch(first);
      NetworkManager* waiting = matchManager(first);
      if (firstPressed[static_cast<size_t>(p)] && !secondPressed[static_cast<size_t>(p)] && pilots[b]->done() &&
          inLobby(second) && waiting && waiting->state == NetworkManager::States::FindingMatch)
        secondPressed[static_cast<size_t>(p)] = pressQuickMatch(second);
      if (first.scenes().active() == kRaceScene && second.scenes().active() == kRaceScene) met[static_cast<size_t>(p)] = true;
      // A quick match that falls back to the lobby (its room's daemon went, its room was lost)
      // would leave the pair, and every pair after it, in the hub for the whole run.
      for (const size_t phone : {a, b}) {
        std::vector<bool>& pressed = phone == a ? firstPressed : secondPressed;
        if (!pressed[static_cast<size_t>(p)] || met[static_cast<size_t>(p)]) continue;
        engine::App& app = phones[phone]->app();
        if (!inLobby(app)) {
          leftLobby[phone] = true;
        } else if (leftLobby[phone] && app.scenes().active() == kHubScene) {
          std::cerr << "duelrun-sim: phone " << phone << " of pair " << p
                    << " fell back to the lobby without meeting; pressing Quick Match again\n";
          pressed[static_cast<size_t>(p)] = false;
          leftLobby[phone] = false;
        }
      }
    }

    // The race and its finish panel.
    for (int i = 0; i < count; ++i) {
      auto& own = shown[static_cast<size_t>(i)];
      const auto& consoles = pilots[static_cast<size_t>(i)]->shown();
      for (size_t& n = consolesNoted[static_cast<size_t>(i)]; n < consoles.size(); ++n) own.push_back(consoles[n]);
      outcomes[static_cast<size_t>(i)].follow(phones[static_cast<size_t>(i)]->app(),
                                              [&own](const std::string& text) { own.push_back(text); });
    }
  }

  for (int i = 0; i < count; ++i) {
    engine::App& app = phones[static_cast<size_t>(i)]->app();
    nlohmann::json summary;
    summary["phone"] = i;
    summary["pair"] = i / 2;
    outcomes[static_cast<size_t>(i)].addTo(summary, app);
    summary["shown"] = shown[static_cast<size_t>(i)];
    std::cout << summary.dump() << std::endl;
  }
  // Every pair must have met and raced; a phone may end its race on an error console.
  bool ok = true;
  for (int p = 0; p < pairs; ++p) {
    if (met[static_cast<size_t>(p)]) continue;
    ok = false;
    std::cerr << "duelrun-sim: pair " << p << " never met in a race";
    for (int i = 2 * p; i < 2 * p + 2; ++i) {
      const auto& said = shown[static_cast<size_t>(i)];
      std::cerr << "; phone " << i << ": " << standing(phones[static_cast<size_t>(i)]->app())
                << (said.empty() ? "" : ", shown \"" + said.back() + "\"");
    }
    std::cerr << "\n";
  }
  if (ok && !allBack()) std::cerr << "duelrun-sim: not every race ended in time\n";
  // A race that ended on its finish panel and was reported pays both racers, win or loss: a
  // report the back-end did not count is a deployment that does not pay its races.
  bool counted = true;
  for (int i = 0; i < count; ++i) {
    const RaceOutcome& outcome = outcomes[static_cast<size_t>(i)];
    if (!outcome.finished() || !outcome.reported() || consoleShown(i)) continue;
    const int before = outcome.coinsBefore();
    const int after = coinsOf(phones[static_cast<size_t>(i)]->app());
    if (after > before) continue;
    counted = false;
    std::cerr << "duelrun-sim: phone " << i << " finished its race and reported it, but it was not counted (coins "
              << before << " before and " << after << " after)\n";
  }
  return ok && allBack() && counted ? 0 : 1;
}

}  // namespace duelrun::sim
