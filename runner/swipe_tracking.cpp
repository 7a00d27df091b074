/*
 * Measures one press, by mouse or first touch, from its start point. follow clears the flags
 * before anything else, so a flag raised by swipeBeyond lasts until the next follow.
 */
#include "runner/swipe_tracking.h"

#include <cmath>

namespace duelrun {

using engine::TouchPhase;

void SwipeTracking::Reset() {
  startTouch = {};
  swipeDelta = {};
  isDraging = false;
}

void SwipeTracking::follow(const engine::Input& in) {
  swipeDown = tap = swipeLeft = swipeRight = swipeUp = false;
  if (in.mouseButtonDown()) {
    isDraging = true;
    tap = true;
    startTouch = in.mousePosition();
  } else if (in.mouseButtonUp()) {
    Reset();
  }
  const bool touching = in.touchCount() > 0;
  if (touching) {
    const engine::Touch& t = in.touch(0);
    if (t.phase == TouchPhase::Began) {
      isDraging = true;
      tap = true;
      startTouch = t.position;
    } else if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
      Reset();
    }
  }
  swipeDelta = {};
  if (isDraging) {
    if (touching)
      swipeDelta = in.touch(0).position - startTouch;
    else if (in.mouseButton())
      swipeDelta = in.mousePosition() - startTouch;
  }
}

bool SwipeTracking::swipeBeyond(float threshold) {
  if (swipeDelta.magnitude() <= threshold) return false;
  const float x = swipeDelta.x, y = swipeDelta.y;
  if (std::fabs(x) > std::fabs(y))
    (x < 0 ? swipeLeft : swipeRight) = true;
  else
    (y < 0 ? swipeDown : swipeUp) = true;
  // Ending the press keeps one long drag from raising a second flag: with isDraging false,
  // swipeDelta stays zero until a new press begins.
  Reset();
  return true;
}

}  // namespace duelrun
