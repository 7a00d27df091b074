// ParticleController makes short-lived bursts; DestroyX restarts a burst's effect once
// and removes the burst when its life is over.
#pragma once

#include <string>

#include "platform/engine/app.h"

namespace duelrun {

class ParticleController : public engine::Component {
 public:
  void CollidePar(engine::Vec3 Position, const std::string& Particle);
};

class DestroyX : public engine::Component {
 public:
  float Timer = 0;
  float MaxDuaration = 0;
  float StartParticletimer = 0;
  bool Started = false;

  void update() override;
};

}  // namespace duelrun
