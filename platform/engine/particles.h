// A particle effect as the front-ends draw it: a puff of a colour and size that plays
// for a while after play() and can be stopped.
#pragma once

#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/ui.h"

namespace duelrun::engine {

class ParticleSystem : public Component {
 public:
  Colour colour{1, 1, 1, 0.8f};
  float size = 1;
  double duration = 0.5;  // seconds of game time per play; 0 = until stopped
  bool playOnAwake = true;

  void play();
  void stop() { playing_ = false; }
  bool isPlaying() const;
  double startedAt() const { return startedAt_; }  // game time of the last play()
  void awake() override {
    if (playOnAwake) play();
  }

 private:
  bool playing_ = false;
  double startedAt_ = 0;
};

}  // namespace duelrun::engine
