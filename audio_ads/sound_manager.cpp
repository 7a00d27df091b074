/*
 * Keeps chains of speaker routines going: each waits two seconds, restarts its bird's sound and
 * starts the next routine on a fresh random pick. Separately, it plays one clip on request.
 */
#include "audio_ads/sound_manager.h"

namespace duelrun {

void SoundManager::start() {
  if (Birds.empty()) return;
  // One pick serves all five chains, so they part ways after the first wait.
  const int i = pick();
  for (int n = 0; n < 5; ++n) B(i);
}

void SoundManager::B(int index) {
  if (index < 0 || index >= kSpeakers || static_cast<size_t>(index) >= Birds.size()) return;
  startRoutine(Gen0_Speaker(Birds[static_cast<size_t>(index)]));
}

engine::Routine SoundManager::Gen0_Speaker(engine::Ref<engine::GameObject> Bird) {
  co_await engine::WaitForSeconds(2.0);
  // A bird destroyed during the wait is skipped, yet the chain goes on below.
  if (Bird)
    if (auto* source = Bird->getComponent<engine::AudioSource>()) {
      source->volume = kVolume;
      source->stop();
      source->play();
    }
  B(pick());
}

void AnimationsAudioManager::GameFinishedTabAudio(const engine::ClipRef& sfx) {
  auto* source = getComponent<engine::AudioSource>();
  if (!source) {
    app().log().debug("No Audio source Found");
    return;
  }
  source->clip = sfx;
  source->stop();
  source->play();
}

}  // namespace duelrun
