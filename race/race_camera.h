// MultiplayerCamController: the race camera. Follows this phone's own runner from behind
// while the race runs; switched off in the scene and switched on by the own runner.
#pragma once

#include "platform/engine/app.h"

namespace duelrun {

class MultiplayerCamController : public engine::Component {
 public:
  engine::Ref<engine::GameObject> Player_;
  engine::Vec3 Offset;
  float CamSpeed = 0;
  engine::Vec3 PlayerPosAdjusted;
  engine::Vec3 NewPos;

  void CamInit();
  void CamMovements();

  void start() override { CamInit(); }
  void fixedUpdate() override { CamMovements(); }
};

}  // namespace duelrun
