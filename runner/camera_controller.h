// CameraController follows the runner from behind; PCorrection pins an object to a
// stored position.
#pragma once

#include "platform/engine/app.h"

namespace duelrun {

class CameraController : public engine::Component {
 public:
  engine::Vec3 Offset;
  float CamSpeed = 0;
  engine::Ref<engine::GameObject> Player;
  engine::Vec3 PlayerPosAdjusted;
  engine::Vec3 NewPos;

  void start() override;
  void fixedUpdate() override;
};

class PCorrection : public engine::Component {
 public:
  engine::Vec3 Myposition;
  void start() override { transform().setPosition(Myposition); }
  void update() override { transform().setPosition(Myposition); }
};

}  // namespace duelrun
