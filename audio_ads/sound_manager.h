// SoundManager fills a scene with bird calls: five chains of speaker routines, each
// playing a randomly chosen bird every two seconds. AnimationsAudioManager plays a
// clip when an interface animation asks.
#pragma once

#include <vector>

#include "platform/engine/app.h"

namespace duelrun {

class SoundManager : public engine::Component {
 public:
  // Birds beyond this many never sing: the speakers are numbered 0 to 35.
  static constexpr int kSpeakers = 36;
  static constexpr float kVolume = 0.6f;

  std::vector<engine::Ref<engine::GameObject>> Birds;

  // Starts a speaker routine for Birds[index] (the B0 ... B35 operations).
  void B(int index);
  engine::Routine Gen0_Speaker(engine::Ref<engine::GameObject> Bird);

  void start() override;
  void onDisable() override { stopAllRoutines(); }

 private:
  int pick() { return app().random().range(0, static_cast<int>(Birds.size())); }
};

class AnimationsAudioManager : public engine::Component {
 public:
  void GameFinishedTabAudio(const engine::ClipRef& sfx);
};

}  // namespace duelrun
