// Plays the sounds of each view through OpenAL: every clip synthesised into a buffer at
// start-up, played on a pool of sources at its pitch and volume through the mixer levels
// ("MV" scales every sound, "SFXV" the effects too); a source's stop halts what it
// plays; under each scene the view's music loops on a source of its own. Effects and
// music are mixed with headroom by their gains (no limiter clips them), the music near
// the effects' loudness. With no sound device it stays silent.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "view/view.h"

namespace duelrun::sound {

// The mix's own gains: an effect at full volume, and the music loop.
constexpr float kEffectsGain = 0.7f;
constexpr float kMusicGain = 1.0f;

class SoundPlayer {
 public:
  // On the default output device.
  SoundPlayer();
  // Mixing into memory at `rate` frames a second, stereo, for measuring the mix; null
  // where OpenAL cannot render into memory (no ALC_SOFT_loopback).
  static std::unique_ptr<SoundPlayer> loopback(int rate = 44100);
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  bool available() const { return context_ != nullptr; }
  void play(const view::View& view);
  // A loopback player's next `frames` frames of the mix, left and right interleaved.
  std::vector<float> render(int frames);
  // Whether `clip` has a buffer of its own (else it would play the placeholder blip).
  bool hasBuffer(const std::string& clip) const;
  // Leaves the music or the effects out of the mix, to measure the other part alone.
  void mute(bool music, bool effects);

 private:
  struct Loopback {};
  SoundPlayer(Loopback, int rate);
  void start(int rate);
  unsigned buffer(const std::string& clip);
  unsigned makeBuffer(const std::vector<float>& mono) const;
  float gain(float volume, const std::string& group) const;
  void applyLevels();
  void playMusic(const std::string& theme);

  void* device_ = nullptr;   // ALCdevice
  void* context_ = nullptr;  // ALCcontext
  int rate_ = 44100;
  struct Voice {
    unsigned source = 0;
    uint64_t owner = 0;  // the game's source; 0: a one-shot
    std::string group;
    float volume = 0;
  };
  std::vector<Voice> voices_;
  unsigned music_ = 0;  // the music's source
  std::map<std::string, unsigned> buffers_;      // by clip
  std::map<std::string, unsigned> musicLoops_;   // by theme
  std::string theme_;
  float masterDb_ = 0, effectsDb_ = 0;
  bool muteMusic_ = false, muteEffects_ = false;
};

}  // namespace duelrun::sound
