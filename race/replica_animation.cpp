/*
 * Keeps the capsule and the animator in step with a slide: SlideStart lowers the capsule, and
 * SlideEnding restores the standing shape and clears the flag that SlideFX sets.
 */
#include "race/replica_animation.h"

#include "runner/runner_core.h"

namespace duelrun {

void MPR::SlideFX() {
  if (SyncAnim) SyncAnim->setBool("Slide", true);
}

void MPR::setShape(float radius, float height, float centerY) {
  if (auto* capsule = getComponent<engine::CapsuleCollider>()) {
    capsule->radius = radius;
    capsule->height = height;
    // Only the centre's height changes; its x and z stay as they were.
    capsule->center.y = centerY;
  }
}

void MPR::SlideStart() { setShape(RunnerCore::kLow.radius, RunnerCore::kLow.height, RunnerCore::kLow.centerY); }

void MPR::SlideEnding() {
  setShape(RunnerCore::kStanding.radius, RunnerCore::kStanding.height, RunnerCore::kStanding.centerY);
  if (SyncAnim) SyncAnim->setBool("Slide", false);
}

void MPR::JumpClear() {
  if (SyncAnim) SyncAnim->resetTrigger("Jump");
}

}  // namespace duelrun
