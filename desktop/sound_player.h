// Plays the sounds of each view through SDL2_mixer: clips synthesised at start-up,
// resampled for their pitch, at their volume through the mixer levels; a source's
// stop halts what it plays; under each scene its music loops on a channel of its own,
// through the master level. With no sound device it stays silent.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "view/view.h"

struct Mix_Chunk;

namespace duelrun::desktop {

using namespace duelrun::view;

class SoundPlayer {
 public:
  SoundPlayer();
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  bool available() const { return open_; }
  void play(const View& view);

 private:
  struct Chunk;
  struct Channel {
    uint64_t source = 0;
    std::string group;
    float volume = 0;
  };
  Mix_Chunk* chunk(const std::string& clip, float pitch);
  std::unique_ptr<Chunk> encode(const std::vector<float>& mono) const;
  void applyLevels();
  void setMusicVolume();
  void playMusic(int scene);

  bool open_ = false;
  int rate_ = 44100;
  int channels_ = 2;
  uint16_t format_ = 0;
  std::map<std::string, std::vector<float>> clips_;
  std::map<std::pair<std::string, int>, std::unique_ptr<Chunk>> chunks_;  // by clip and pitch in hundredths
  std::vector<Channel> playing_;
  std::map<std::string, std::unique_ptr<Chunk>> music_;  // by theme
  std::string theme_;  // what the music channel plays
  float masterDb_ = 0, effectsDb_ = 0;
};

}  // namespace duelrun::desktop
