// The in-run interface's score text, which the level manager writes every frame.
#pragma once

#include <string>

namespace duelrun {

class ScoreDisplay {
 public:
  virtual ~ScoreDisplay() = default;
  virtual void ShowScore(const std::string& text) = 0;
};

}  // namespace duelrun
