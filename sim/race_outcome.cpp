/*
 * Follows one phone through its race by reading the live scene after a frame and keeping what it
 * saw, because the level manager is looked up only while the race scene is active. The flags only
 * ever turn on: race seen, panel seen, button pressed, back in the hub. addTo joins these kept
 * values with the coins held at the time of its call.
 */
#include "sim/race_outcome.h"

#include "account/account_manager.h"
#include "game/scene_index.h"
#include "race/networked_runner.h"
#include "race/race_level_manager.h"

namespace duelrun::sim {

MultiplayerGameLevelManger* raceLevel(engine::App& app) {
  if (app.scenes().active() != kRaceScene) return nullptr;
  engine::GameObject* holder = app.findWithTag("MGLM");
  return holder ? holder->getComponent<MultiplayerGameLevelManger>() : nullptr;
}

void RaceOutcome::follow(engine::App& app, const std::function<void(const std::string&)>& show) {
  if (MultiplayerGameLevelManger* race = raceLevel(app)) {
    raced_ = true;
    if (MPC* own = race->MyPlayer ? race->MyPlayer->getComponent<MPC>() : nullptr) health_ = own->MyHealth;
    score_ = race->BonasScore + race->ScoreVar;
    if (!race->FinishShown().empty()) {
      result_ = race->FinishShown();
      reported_ = race->Reported();
      coinsBefore_ = race->PreviousCoins;
    }
    // The panel's texts are passed on once, without the winning coins and the captions of buttons.
    if (!panelSeen_)
      for (const auto& panel : {race->WinPanel, race->LosePanel, race->AbandonPanel})
        if (panel && panel->activeInHierarchy()) {
          panelSeen_ = true;
          for (auto* text : panel->getComponentsInChildren<engine::Text>())
            if (!text->text.empty() && text != race->WinningCoins.get() &&
                !text->gameObject().getComponentInParent<engine::Button>())
              show(text->text);
        }
    // Tried again each frame until a press is accepted, after which no button is pressed again.
    if (!pressed_) {
      for (auto* button : {race->Win_Get_btn.get(), race->Lost_Ok_btn.get(), race->Abandon_return_btn.get()})
        if (button && button->gameObject().activeInHierarchy() && button->interactable && button->press()) {
          pressed_ = true;
          break;
        }
    }
  } else if (raced_ && app.scenes().active() == kHubScene && pressed_) {
    // Needs a race and a pressed panel button first, so neither the hub before the race nor a
    // return without a press counts.
    backInHub_ = true;
  }
}

int coinsOf(engine::App& app) {
  Vemi_Net_Manager* vnm = Vemi_Net_Manager::VNM(app).get();
  return vnm ? static_cast<int>(vnm->Coins) : -1;
}

void RaceOutcome::addTo(nlohmann::json& summary, engine::App& app) const {
  Vemi_Net_Manager* vnm = Vemi_Net_Manager::VNM(app).get();
  summary["result"] = result_.empty() ? nlohmann::json(nullptr) : nlohmann::json(result_);
  summary["score"] = score_;
  summary["health"] = health_;
  summary["coins_before"] = coinsBefore_;
  summary["coins_after"] = vnm ? vnm->Coins : -1;
  summary["reported"] = reported_;
  summary["back_in_hub"] = backInHub_;
}

}  // namespace duelrun::sim
