/*
 * Each frame, sorts the press measured by follow by its length: over 25 pixels becomes a swipe
 * flag, under 4 can count a tap, and anything between clears the count. Two taps boost the runner,
 * as does Space in lateUpdate.
 */
#include "runner/swipe_input.h"

#include "runner/race_runner_hooks.h"
#include "runner/runner_controller.h"

namespace duelrun {

using engine::TouchPhase;

void IM::update() {
  const engine::Input& in = app().input();
  follow(in);
  const bool touching = in.touchCount() > 0;
  const float length = swipeDelta.magnitude();
  if (length > kSwipeThreshold) {
    tapCount = 0;
    swipeBeyond(kSwipeThreshold);
  } else if (length < kTapThreshold) {
    // follow has already run Reset for an Ended touch, so its length is zero here and the phase
    // has to come from the input.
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
