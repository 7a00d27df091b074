/*
 * Rewarding writes the starting figures and starts a timed routine that drains them into the
 * total. The text widgets carry the running total between steps, so start has to put "0" there
 * before the first count.
 */
#include "race/result_count_up.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "race/race_texts.h"

namespace duelrun {

namespace {

void setText(const engine::Ref<engine::Text>& t, const std::string& value) {
  if (t) t->text = value;
}

// The total as shown, read back: each step works on the rounded figure.
double shownTotal(const engine::Ref<engine::Text>& t) { return t ? std::strtod(t->text.c_str(), nullptr) : 0.0; }

std::string oneDecimal(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", v);
  return buffer;
}

}  // namespace

void Multi_Player_Result_Calc::start() {
  setText(MatchRewardtxt, "0");
  setText(Scoretxt, "0");
  setText(Total_Coins, "0");
}

void Multi_Player_Result_Calc::Rewarding(int Score, int MatchReward, bool Winner) {
  setText(Scoretxt, std::to_string(Score));
  if (Winner) {
    setText(ResultTxt, RaceTexts::kResultWin);
    setText(MatchRewardtxt, std::to_string(MatchReward));
    startRoutine(TransitionScoretoCoins(TransitionSpeed, Score, MatchReward, true), "TransitionScoretoCoins");
  } else {
    setText(ResultTxt, RaceTexts::kLose);
    setText(MatchRewardtxt, "0");
    // A loser's reward is passed as 0, so the routine goes straight to the score.
    startRoutine(TransitionScoretoCoins(TransitionSpeed, Score, 0, false), "TransitionScoretoCoins");
  }
}

engine::Routine Multi_Player_Result_Calc::TransitionScoretoCoins(float Speed, int Score, int MatchReward, bool Winner) {
  for (;;) {
    co_await engine::WaitForSeconds(Speed);
    double total = shownTotal(Total_Coins);
    // The reward drains completely before the score is touched. With a reward of 2 and a score of
    // 3 there are five counting steps, and a sixth wait finds both at zero and ends the routine.
    if (MatchReward > 0) {
      MatchReward -= 1;
      setText(MatchRewardtxt, std::to_string(MatchReward));
      total += 1.0;
    } else if (Score > 0) {
      Score -= 1;
      setText(Scoretxt, std::to_string(Score));
      total += 0.05;
    } else {
      co_return;
    }
    setText(Total_Coins, oneDecimal(total));
    (void)Winner;
  }
}

}  // namespace duelrun
