/*
 * Turns playback requests into entries in the App's sound record and works out on the unscaled
 * clock when a clip ends.
 */
#include "platform/engine/audio.h"

#include "platform/engine/app.h"

namespace duelrun::engine {

void AudioSource::play() {
  if (!clip) return;
  App& a = app();
  a.audio().record({clip->name, volume, pitch, loop, group, id()});
  // The floor keeps the division finite and positive: a 2 s clip at pitch 0 counts as ending after
  // about 200 s.
  const double p = pitch > 0.01f ? pitch : 0.01f;
  endsAt_ = loop ? 1e300 : a.time().unscaledTime() + clip->length / p;
}

void AudioSource::playOneShot(const ClipRef& oneShot, float volumeScale) {
  if (!oneShot) return;
  app().audio().record({oneShot->name, volume * volumeScale, pitch, false, group, 0});
}

void AudioSource::stop() {
  if (endsAt_ >= 0) app().audio().recordStop(id());
  endsAt_ = -1;
}

bool AudioSource::isPlaying() const { return endsAt_ >= 0 && app().time().unscaledTime() < endsAt_; }

}  // namespace duelrun::engine
