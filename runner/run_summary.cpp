/*
 * Gathers the run's results afresh each time the panel is enabled, finding the level and the
 * runner by tag; a missing one leaves its number at 0, and a missing text is skipped.
 */
#include "runner/run_summary.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "account/account_manager.h"
#include "runner/level_manager.h"

namespace duelrun {

void RunSummary::onEnable() {
  int score = 0;
  float distance = 0;
  if (engine::GameObject* holder = app().findWithTag("LevelManager"))
    if (auto* level = holder->getComponent<LM>()) score = level->ScoreVar + level->BonasScore;
  if (engine::GameObject* runner = app().findWithTag("Player")) distance = std::max(0.0f, runner->transform().position().z);
  // The stored best catches up with this run only once the back-end has answered.
  int best = score;
  if (Vemi_Net_Manager* account = Vemi_Net_Manager::VNM(app()).get()) best = std::max(best, account->HighScore);
  if (ScoreValue) ScoreValue->text = std::to_string(score);
  // Distance is rounded, so z 119.6 reads 120 m, while the score arrives already truncated.
  if (DistanceValue) DistanceValue->text = std::to_string(static_cast<int>(std::lround(distance))) + " m";
  if (BestValue) BestValue->text = std::to_string(best);
}

}  // namespace duelrun
