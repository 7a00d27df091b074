/*
 * Folds queued events into a pointer state that persists between calls.
 */
#include "web/pointer_queue.h"

namespace duelrun::webapp {

PointerFrame PointerQueue::take() {
  bool changed = false;
  while (!events_.empty()) {
    const PointerEvent& e = events_.front();
    const bool held = e.kind == PointerEvent::Kind::Down ? true : e.kind == PointerEvent::Kind::Up ? false : state_.held;
    if (held != state_.held) {
      // This event stays queued: Down, Move, Up gives held at the Move's position, then released
      // next call.
      if (changed) break;
      changed = true;
      state_.held = held;
    }
    state_.x = e.x;
    state_.y = e.y;
    events_.pop_front();
  }
  return state_;
}

}  // namespace duelrun::webapp
