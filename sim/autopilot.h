// The autopilot: reads the track ahead of a phone's runner and plays the swipes (and,
// at full stamina, the double taps) that get it through, as touches like a player's.
#pragma once

#include <deque>

#include "platform/engine/app.h"
#include "platform/engine/random.h"

namespace duelrun::sim {

class Autopilot {
 public:
  // The touches of the frame about to run on `app`.
  engine::InputFrame frame(engine::App& app);
  // Stops dodging (the run then ends at the next obstacle).
  void stop() { stopped_ = true; }
  // How often a dodge is made (1: always; 0.6: four misses in ten), drawn from its own
  // generator so that a bot's misses do not change the game's random numbers.
  void setSkill(double skill, unsigned long long seed) {
    skill_ = skill;
    misses_.reseed(seed);
  }

 private:
  enum class Move { None, Left, Right, Up, Down, DoubleTap };
  Move decide(engine::App& app);
  void queue(Move move);

  std::deque<engine::Touch> gesture_;
  int cooldown_ = 0;  // frames to wait before the next decision
  bool stopped_ = false;
  double skill_ = 1;
  engine::Random misses_{0};
  float blindUntilZ_ = -1e9f;  // a missed obstacle: no dodging until the runner is past it
};

}  // namespace duelrun::sim
