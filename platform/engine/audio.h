// Audio sources that play named clips with volume and pitch, an App-wide record of
// the clips started (read by front-ends and traces), and the mixer's named levels.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/engine/component.h"

namespace duelrun::engine {

struct AudioClip {
  std::string name;
  double length = 1.0;  // seconds at pitch 1
};
using ClipRef = std::shared_ptr<const AudioClip>;
inline ClipRef makeClip(std::string name, double length) {
  return std::make_shared<const AudioClip>(AudioClip{std::move(name), length});
}

// One start of a clip, as the front-end plays it.
struct PlayedSound {
  std::string clip;
  float volume = 1;
  float pitch = 1;
  bool loop = false;
  std::string group;  // mixer group: "SFX" or "Music"
  uint64_t source = 0;
};

class AudioMixer {
 public:
  void setFloat(std::string_view name, float value) { levels_[std::string(name)] = value; }
  // Absent levels read as 0 dB (full volume).
  float getFloat(std::string_view name) const {
    auto it = levels_.find(std::string(name));
    return it == levels_.end() ? 0.0f : it->second;
  }

 private:
  std::map<std::string, float, std::less<>> levels_;
};

class Audio {
 public:
  AudioMixer& mixer() { return mixer_; }
  void record(PlayedSound sound) { started_.push_back(std::move(sound)); }
  void recordStop(uint64_t source) { stopped_.push_back(source); }
  // Sounds started (and sources stopped) since the last drain.
  std::vector<PlayedSound> drainStarted() { return std::exchange(started_, {}); }
  std::vector<uint64_t> drainStopped() { return std::exchange(stopped_, {}); }
  const std::vector<PlayedSound>& started() const { return started_; }

 private:
  AudioMixer mixer_;
  std::vector<PlayedSound> started_;
  std::vector<uint64_t> stopped_;
};

class AudioSource : public Component {
 public:
  ClipRef clip;
  float volume = 1;
  float pitch = 1;
  bool loop = false;
  bool playOnAwake = false;
  std::string group = "SFX";

  void play();
  void playOneShot(const ClipRef& oneShot, float volumeScale = 1);
  void stop();
  bool isPlaying() const;
  void awake() override {
    if (playOnAwake) play();
  }

 private:
  double endsAt_ = -1;  // frame-clock seconds; < 0 when stopped
};

}  // namespace duelrun::engine
