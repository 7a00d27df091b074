// The game's sound clips and music, synthesised by name at start-up (there are no sound
// files): mono samples in [-1, 1], and the resampling that stands in for pitch.
#pragma once

#include <string>
#include <vector>

namespace duelrun::view {

constexpr int kSampleRate = 44100;

// The names with a sound of their own; any other name gets a soft blip.
const std::vector<std::string>& knownClips();
std::vector<float> synthesiseClip(const std::string& name, int sampleRate = kSampleRate);
// Background music: seamless loops of a few bars, one per theme; nothing for an unknown theme.
const std::vector<std::string>& musicThemes();
std::vector<float> synthesiseMusic(const std::string& theme, int sampleRate = kSampleRate);
// The theme that plays under a scene (build index), or "" for silence.
std::string musicForScene(int scene);
// Plays `samples` `pitch` times faster (and higher): a pitch of 2 halves the length.
std::vector<float> resample(const std::vector<float>& samples, float pitch);

}  // namespace duelrun::view
