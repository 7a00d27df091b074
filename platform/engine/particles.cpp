/*
 * Times each play on the game clock, so the effect's remaining time stands still while that clock
 * does.
 */
#include "platform/engine/particles.h"

#include "platform/engine/app.h"

namespace duelrun::engine {

void ParticleSystem::play() {
  playing_ = true;
  startedAt_ = app().time().time();
}

bool ParticleSystem::isPlaying() const {
  return playing_ && (duration <= 0 || app().time().time() < startedAt_ + duration);
}

}  // namespace duelrun::engine
