// Told when the endless run ends (the in-run interface shows the final score).
#pragma once

namespace duelrun {

class RunEndListener {
 public:
  virtual ~RunEndListener() = default;
  virtual void GameOver() = 0;
};

}  // namespace duelrun
