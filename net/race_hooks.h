// What the race scene offers the match manager. The race level manager (tag "MGLM") and the
// fruit pickups implement these; the match manager finds them at the moment a call arrives
// and drops the call when none exists, so a late call after the race scene closed is harmless.
#pragma once

#include <string>

namespace duelrun {

class RaceLevelHooks {
 public:
  virtual ~RaceLevelHooks() = default;
  // The other phone's race scene is ready: the master sets up its side.
  virtual void ServerStarter() = 0;
  // The master's side is set up: the other phone sets up its own and starts.
  virtual void Client_Starter() = 0;
  // The other phone has started; `lag` is how long its call travelled, in seconds.
  virtual void ServerGo(float lag) = 0;
  // The opponent's health after a hit (`mine` is false for calls from the other phone).
  virtual void LifeUpdate(int CurrentHealth, bool mine) = 0;
  // The master laid a new tile: the pace goes up.
  virtual void UpdateSpeed() = 0;
  // Someone decided the race; `Winner` is the winner's back-end id.
  virtual void GameFinished(const std::string& Winner) = 0;
};

// A fruit that both phones see; the first claim the server relays wins on both.
class PickupClaim {
 public:
  virtual ~PickupClaim() = default;
  // "MP" while this phone may still take it, "OP" once the opponent did.
  virtual const std::string& PickerName() const = 0;
  virtual void SetPickerName(const std::string& name) = 0;
  // Collected by this phone's runner.
  virtual void Picked() = 0;
};

}  // namespace duelrun
