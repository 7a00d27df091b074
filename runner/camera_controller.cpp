/*
 * Start measures the camera's offset from the runner, and each fixed step moves the camera part of
 * the way towards that offset at height 1.5.
 */
#include "runner/camera_controller.h"

namespace duelrun {

void CameraController::start() {
  Player = app().findWithTag("Player");
  if (!Player) return;
  const engine::Vec3 runner = Player->transform().position();
  transform().setPosition({runner.x, 0, -8.5f});
  Offset = transform().position() - runner;
}

void CameraController::fixedUpdate() {
  if (!Player) return;
  const engine::Vec3 runner = Player->transform().position();
  PlayerPosAdjusted = {runner.x + Offset.x, 1.5f, runner.z + Offset.z};
  // A CamSpeed of 10 with a 0.02 s step closes a fifth of the gap.
  NewPos = engine::lerp(transform().position(), PlayerPosAdjusted, CamSpeed * static_cast<float>(app().time().fixedDeltaTime()));
  transform().setPosition(NewPos);
}

}  // namespace duelrun
