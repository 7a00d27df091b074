#include "race/network_swipe_input.h"

#include <cmath>

#include "race/room_objects.h"

namespace duelrun {

using engine::TouchPhase;

void IMNetwork::Reset() {
  startTouch = {};
  swipeDelta = {};
  isDraging = false;
}

void IMNetwork::start() {
  PV = getComponent<NetworkView>();
  const bool master = NetworkedObjects::IsMasterClient(app());
  const std::string& tag = gameObject().tag();
  if ((master && tag == "OP") || (!master && tag == "MP")) setEnabled(false);
}

void IMNetwork::update() {
  swipeDown = tap = swipeLeft = swipeRight = swipeUp = false;
  const engine::Input& in = app().input();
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
  if (swipeDelta.magnitude() <= kSwipeThreshold) return;
  if (std::fabs(swipeDelta.x) > std::fabs(swipeDelta.y))
    (swipeDelta.x < 0 ? swipeLeft : swipeRight) = true;
  else
    (swipeDelta.y < 0 ? swipeDown : swipeUp) = true;
  Reset();
}

}  // namespace duelrun
