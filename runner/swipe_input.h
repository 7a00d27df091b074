// IM: turns the first touch (or the mouse) into one-shot swipe flags, and a double
// tap or the Space key into a boost of the runner on the same object.
#pragma once

#include "platform/engine/app.h"
#include "runner/swipe_tracking.h"

namespace duelrun {

class IM : public engine::Component, public SwipeTracking {
 public:
  // Thresholds in screen pixels and seconds.
  static constexpr float kSwipeThreshold = 25.0f;
  static constexpr float kTapThreshold = 4.0f;
  static constexpr double kDoubleTapWindow = 0.19;

  int tapCount = 0;
  engine::RoutineHandle CD;

  engine::Routine Countdown();

  void update() override;
  // The Space key, after every frame.
  void lateUpdate() override;

 private:
  void boostOnDoubleTap();
};

}  // namespace duelrun
