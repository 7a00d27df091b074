// What the shared swipe detector and ground sensor need of the race runner, which
// lives in race/ and builds on this folder.
#pragma once

namespace duelrun {

class RaceRunnerHooks {
 public:
  virtual ~RaceRunnerHooks() = default;
  virtual void ActiveBoostFUNX() = 0;
  // The ground sensor's verdict: on ground or not.
  virtual void SetOnGround(bool onGround) = 0;
};

}  // namespace duelrun
