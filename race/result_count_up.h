// Multi_Player_Result_Calc: a result panel that counts reward coins, then score points, into
// a running coin total, one unit per step. The finish sequence does not use it.
#pragma once

#include "platform/engine/app.h"

namespace duelrun {

class Multi_Player_Result_Calc : public engine::Component {
 public:
  engine::Ref<engine::Text> ResultTxt, MatchRewardtxt, Scoretxt, Total_Coins;
  DUELRUN_WIDGET_FIELDS(Multi_Player_Result_Calc, ResultTxt, MatchRewardtxt, Scoretxt, Total_Coins)
  float TransitionSpeed = 0.2f;

  void Rewarding(int Score, int MatchReward, bool Winner);
  engine::Routine TransitionScoretoCoins(float Speed, int Score, int MatchReward, bool Winner);

  void start() override;
};

}  // namespace duelrun
