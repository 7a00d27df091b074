// The autopilot: reads the track ahead of a phone's runner and plays the swipes (and,
// at full stamina, the double taps) that get it through, as touches like a player's.
#pragma once

#include <deque>

#include "platform/engine/app.h"

namespace duelrun::sim {

class Autopilot {
 public:
  // The touches of the frame about to run on `app`.
  engine::InputFrame frame(engine::App& app);
  // Stops dodging (the run then ends at the next obstacle).
  void stop() { stopped_ = true; }

 private:
  enum class Move { None, Left, Right, Up, Down, DoubleTap };
  Move decide(engine::App& app);
  void queue(Move move);

  std::deque<engine::Touch> gesture_;
  int cooldown_ = 0;  // frames to wait before the next decision
  bool stopped_ = false;
};

}  // namespace duelrun::sim
