/*
 * Places the race camera on the own runner once, then lets it glide after that runner in each
 * fixed step while the level reports the race as started.
 */
#include "race/race_camera.h"

#include <algorithm>

#include "race/race_level_manager.h"

namespace duelrun {

void MultiplayerCamController::CamInit() {
  engine::GameObject* holder = app().findWithTag("MGLM");
  auto* level = holder ? holder->getComponent<MultiplayerGameLevelManger>() : nullptr;
  Player_ = level ? level->MyPlayer : engine::Ref<engine::GameObject>();
  if (!Player_) return;
  const engine::Vec3 runner = Player_->transform().position();
  transform().setPosition({runner.x, 0, -10});
  // The camera has just taken the runner's x, so Offset.x is 0; a runner at z -6 gives Offset.z =
  // -10 + 6 = -4, the distance kept behind it.
  Offset = transform().position() - runner;
}

void MultiplayerCamController::CamMovements() {
  engine::GameObject* holder = app().findWithTag("MGLM");
  auto* level = holder ? holder->getComponent<MultiplayerGameLevelManger>() : nullptr;
  if (!level || !level->Started) return;
  if (Player_) {
    const engine::Vec3 runner = Player_->transform().position();
    PlayerPosAdjusted = {runner.x, 0, runner.z};
  }
  NewPos = {PlayerPosAdjusted.x + Offset.x, 1.5f, PlayerPosAdjusted.z + Offset.z};
  // Held to 1 at most, so a step never overshoots NewPos.
  const float t = std::clamp(CamSpeed * static_cast<float>(app().time().fixedDeltaTime()), 0.0f, 1.0f);
  const engine::Vec3 at = transform().position();
  transform().setPosition(at + (NewPos - at) * t);
}

}  // namespace duelrun
