/*
 * A burst carries its own timer: CollidePar attaches DestroyX and keeps no hold on the burst, and
 * DestroyX adds up frame time until restart and removal.
 */
#include "runner/particle_controller.h"

#include "platform/engine/particles.h"

namespace duelrun {

void ParticleController::CollidePar(engine::Vec3 Position, const std::string& Particle) {
  engine::GameObject* burst = app().instantiate(Particle, Position, engine::Quat::identity());
  if (!burst) return;
  auto& timer = burst->addComponent<DestroyX>();
  // Both limits default to 0, which would end the burst almost at once.
  timer.MaxDuaration = 1;
  timer.StartParticletimer = 0.2f;
}

void DestroyX::update() {
  Timer += static_cast<float>(app().time().deltaTime());
  if (!Started && Timer >= StartParticletimer) {
    Started = true;
    if (auto* effect = getComponent<engine::ParticleSystem>()) {
      effect->stop();
      effect->play();
    }
  }
  if (Timer > MaxDuaration) app().destroy(&gameObject());
}

}  // namespace duelrun
