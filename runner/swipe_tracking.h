// What both swipe detectors share: following the first touch (or the mouse) from the
// press to its release, and turning a long enough displacement into one swipe flag.
#pragma once

#include "platform/engine/input.h"
#include "platform/engine/math.h"

namespace duelrun {

class SwipeTracking {
 public:
  bool swipeLeft = false, swipeRight = false, swipeUp = false, swipeDown = false;
  bool tap = false;
  bool isDraging = false;
  engine::Vec2 startTouch;
  engine::Vec2 swipeDelta;

  void Reset();

 protected:
  // The start of every update: clear the flags, follow the press and measure it.
  void follow(const engine::Input& in);
  // A displacement longer than `threshold` sets the flag of its main direction (equal axes
  // count as vertical) and ends the press; true if it did.
  bool swipeBeyond(float threshold);
};

}  // namespace duelrun
