// duelrun-sim challenge: two phones become friends as in `friends`, then phone 0 challenges
// phone 1 from its friends screen and phone 1 answers: accept (Yes after a second; both
// phones then go through the pre-game until both load the race scene), decline (No), timeout
// (the dialog runs out) or busy (phone 1 is searching a quick match and answers by itself).
// After an accept the two race on autopilots (unless scripted) as in `race`: at --seconds of the
// race the bots stop dodging, and the finish panels take both phones back to the hub.
#include <iostream>
#include <nlohmann/json.hpp>

#include "account/account_manager.h"
#include "friends/friend_row.h"
#include "game/scene_index.h"
#include "menus/hub.h"
#include "net/challenge_dialog.h"
#include "net/match_manager.h"
#include "sim/commands.h"
#include "sim/phone_pair.h"
#include "sim/race_outcome.h"

namespace duelrun::sim {

namespace {
constexpr double kAnswerSeconds = 30;
constexpr double kDefaultRaceSeconds = 60;
// Time allowed after the bots stop dodging for the race to end and its panels to close.
constexpr double kGraceSeconds = 90;

NetworkManager* nm(engine::App& app) { return NetworkManager::NM(app).get(); }

ChallangeTimeout* dialog(engine::App& app) {
  for (auto& o : app.objects())
    if (!o->destroyPending())
      if (auto* d = o->getComponent<ChallangeTimeout>()) return d;
  return nullptr;
}

engine::Button* dialogButton(engine::App& app, const char* name) {
  ChallangeTimeout* d = dialog(app);
  engine::GameObject* o = d ? d->gameObject().findChild(std::string("Frame/") + name) : nullptr;
  return o ? o->getComponent<engine::Button>() : nullptr;
}

engine::Button* challengeOk(engine::App& app) {
  engine::GameObject* panel = app.findWithTag("Challange_panel");
  engine::GameObject* error = panel ? panel->findChild("Error") : nullptr;
  engine::GameObject* ok = error && error->activeSelf() ? error->findChild("BG/OKButton") : nullptr;
  return ok ? ok->getComponent<engine::Button>() : nullptr;
}

}  // namespace

int runChallenge(const Options& options) {
  PhonePair pair(options);
  engine::App& challenger = pair.app(0);
  engine::App& friendApp = pair.app(1);
  const std::string& answer = options.answer;
  // Why the challenge could not be made, if it could not.
  std::string failure;
  if (!pair.ready()) failure = "the phones did not both reach the hub's lobby; " + pair.standings();
  else if (!pair.befriend(0, 1)) failure = "the phones did not become friends";
  if (failure.empty()) {
    friendApp.findObjectOfType<MultiplayerUI>()->CloseFriendList();
    pair.run(0.5);
    if (answer == "busy") {
      friendApp.findObjectOfType<MultiplayerUI>()->Quickmatch_btn->press();
      pair.runUntil([&] { return nm(friendApp)->state == NetworkManager::States::FindingMatch; }, kAnswerSeconds);
    }
    const std::string friendId = Vemi_Net_Manager::VNM(friendApp)->MyPlayerId;
    bool pressed = false;
    for (engine::GameObject* o : challenger.findAllWithTag("FriendBlock"))
      if (auto* row = o->getComponent<FriendData>(); row && row->ID == friendId && row->ChallangeBtn)
        pressed = row->ChallangeBtn->press();
    if (!pressed) failure = "phone 0 could not challenge phone 1";
  }

  bool ended = false;
  if (failure.empty() && (answer == "accept" || answer == "decline")) {
    pair.runUntil([&] { return dialog(friendApp) != nullptr; }, kAnswerSeconds);
    pair.run(1);
    if (engine::Button* b = dialogButton(friendApp, answer == "accept" ? "Yes" : "No")) b->press();
  }
  std::vector<RaceOutcome> outcomes(2);
  if (!failure.empty()) {
    // Nothing more to wait for: the summaries show how far the phones got.
  } else if (answer == "accept") {
    ended = pair.runUntil(
        [&] { return challenger.scenes().active() == kRaceScene && friendApp.scenes().active() == kRaceScene; },
        kAnswerSeconds);
    if (ended) {
      for (int k = 0; k < 2; ++k)
        if (!pair.scripted(k)) pair.phone(k).useAutopilot();
      // A phone has ended its race back in the hub, or on an error console.
      const size_t consolesBefore[2] = {pair.consolesShown(0), pair.consolesShown(1)};
      auto raceOver = [&] {
        bool over = true;
        for (int k = 0; k < 2; ++k) {
          RaceOutcome& outcome = outcomes[static_cast<size_t>(k)];
          outcome.follow(pair.app(k), [&pair, k](const std::string& text) { pair.note(k, text); });
          over = over && (outcome.backInHub() || pair.consolesShown(k) > consolesBefore[k]);
        }
        return over;
      };
      const double raceSeconds = options.seconds.value_or(kDefaultRaceSeconds);
      ended = pair.runUntil(raceOver, raceSeconds);
      for (int k = 0; k < 2; ++k) pair.phone(k).autopilot().stop();
      ended = ended || pair.runUntil(raceOver, kGraceSeconds);
    }
  } else {
    ended = pair.runUntil([&] { return challengeOk(challenger) != nullptr; }, kAnswerSeconds);
    if (ended) challengeOk(challenger)->press();
    pair.runUntil([&] { return nm(challenger)->state == NetworkManager::States::InLobby; }, kAnswerSeconds);
  }

  for (int k = 0; k < 2; ++k) {
    engine::App& app = pair.app(k);
    NetworkManager* m = nm(app);
    nlohmann::json summary;
    summary["phone"] = k;
    summary["answer"] = answer;
    nlohmann::json states = nlohmann::json::array();
    if (m)
      for (auto s : m->StateHistory()) states.push_back(NetworkManager::StateName(s));
    summary["states"] = states;
    summary["scene"] = app.scenes().active();
    summary["opponent_id"] = m ? m->OtherPlayerID : std::string();
    if (answer == "accept") outcomes[static_cast<size_t>(k)].addTo(summary, app);
    summary["shown"] = pair.shown(k);
    std::cout << summary.dump() << std::endl;
  }
  if (!failure.empty()) std::cerr << "duelrun-sim: " << failure << "\n";
  else if (!ended) std::cerr << "duelrun-sim: the challenge did not come to its end within " << kAnswerSeconds << " s\n";
  return ended ? 0 : 1;
}

}  // namespace duelrun::sim
