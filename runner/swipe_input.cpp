#include "runner/swipe_input.h"

#include <cmath>

#include "runner/race_runner_hooks.h"
#include "runner/runner_controller.h"

namespace duelrun {

using engine::TouchPhase;
using engine::Vec2;

void IM::Reset() {
  startTouch = {};
  swipeDelta = {};
  isDraging = false;
}

void IM::update() {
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

  const float length = swipeDelta.magnitude();
  if (length > kSwipeThreshold) {
    tapCount = 0;
    const float x = swipeDelta.x, y = swipeDelta.y;
    if (std::fabs(x) > std::fabs(y)) {
      (x < 0 ? swipeLeft : swipeRight) = true;
    } else {
      (y < 0 ? swipeDown : swipeUp) = true;
    }
    Reset();
  } else if (length < kTapThreshold) {
    if (touching && in.touch(0).phase == TouchPhase::Ended) {
      ++tapCount;
      CD = startRoutine(Countdown());
    }
    if (tapCount == 2) {
      tapCount = 0;
      boostOnDoubleTap();
      stopRoutine(CD);
    }
  } else {
    tapCount = 0;
  }
}

void IM::boostOnDoubleTap() {
  if (auto* runner = getComponent<TPC>())
    runner->ActiveBoostFUNX();
  else if (auto* race = getComponent<RaceRunnerHooks>())
    race->ActiveBoostFUNX();
}

void IM::lateUpdate() {
  if (!app().input().keyDown(engine::Key::Space)) return;
  if (auto* race = getComponent<RaceRunnerHooks>()) race->ActiveBoostFUNX();
  if (auto* runner = getComponent<TPC>()) runner->ActiveBoostFUNX();
}

engine::Routine IM::Countdown() {
  co_await engine::WaitForSeconds(kDoubleTapWindow);
  tapCount = 0;
  stopAllRoutines();
}

}  // namespace duelrun
