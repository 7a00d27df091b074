// What one phone's race came to, followed frame by frame: the race read while its scene is
// open, the finish panel's button pressed once it shows (as a player would), and the return
// to the hub.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/engine/app.h"

namespace duelrun {
class MultiplayerGameLevelManger;
}

namespace duelrun::sim {

// The race level manager of a phone in the race scene, or null.
MultiplayerGameLevelManger* raceLevel(engine::App& app);
// The coins the phone's account manager holds; -1 without one.
int coinsOf(engine::App& app);

class RaceOutcome {
 public:
  // Looks at the phone after a frame; `show` hears the texts of a finish panel once it opens.
  void follow(engine::App& app, const std::function<void(const std::string&)>& show);
  bool raced() const { return raced_; }
  bool backInHub() const { return backInHub_; }
  // The race ended on the win or lose panel (not abandoned) and the phone reported it.
  bool finished() const { return result_ == "win" || result_ == "lose"; }
  bool reported() const { return reported_; }
  int coinsBefore() const { return coinsBefore_; }
  // The race's fields of a summary: result, score, health, coins_before, coins_after, reported,
  // back_in_hub.
  void addTo(nlohmann::json& summary, engine::App& app) const;

 private:
  std::string result_;
  int score_ = 0;
  int health_ = 3;
  int coinsBefore_ = -1;
  bool reported_ = false;
  bool raced_ = false;
  bool pressed_ = false;  // the finish panel's button
  bool panelSeen_ = false;
  bool backInHub_ = false;
};

}  // namespace duelrun::sim
