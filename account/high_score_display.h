// What the account manager asks of the high-score popup it creates after a race that
// beat the player's best: show the new score.
#pragma once

namespace duelrun {

class HighScoreDisplay {
 public:
  virtual ~HighScoreDisplay() = default;
  virtual void UpdateHighScore(int value) = 0;
};

}  // namespace duelrun
