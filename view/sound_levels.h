// Mixer levels in decibels as the game sets them ("MV", "SFXV": 0 is full volume,
// -80 silence) turned into the gains a sound is played with.
#pragma once

#include <cmath>
#include <string>

namespace duelrun::view {

inline float decibelsToGain(float db) {
  if (!(db > -80.0f)) return 0.0f;
  if (db >= 0.0f) return 1.0f;
  return std::pow(10.0f, db / 20.0f);
}

// The gain of one sound: its own volume through the master level, and through the
// effects level unless it is music.
inline float soundGain(float volume, const std::string& group, float masterDb, float effectsDb) {
  const float v = volume < 0 ? 0 : (volume > 1 ? 1 : volume);
  return v * decibelsToGain(masterDb) * (group == "Music" ? 1.0f : decibelsToGain(effectsDb));
}

}  // namespace duelrun::view
