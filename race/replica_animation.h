// MPR: animation-facing operations of a runner replica, for the runner model's clips to
// call (the race's own code does not).
#pragma once

#include "platform/engine/app.h"

namespace duelrun {

class MPR : public engine::Component {
 public:
  engine::Animator* SyncAnim = nullptr;

  void SlideFX();
  void SlideStart();
  void SlideEnding();
  void JumpClear();

  void start() override { SyncAnim = getComponent<engine::Animator>(); }

 private:
  void setShape(float radius, float height, float centerY);
};

}  // namespace duelrun
