// TPC: the endless runner. Moves forward every physics step, glides to its lane's
// centre, and turns the swipe flags of IM into lane changes, rolls, air side-jumps,
// jumps and slides, each timed by an action routine (all of that in RunnerCore). Carries
// the boost effect that follows it, and reacts to obstacles and fruit: the first hit
// ends the run once its animation is over.
#pragma once

#include <string>

#include "runner/runner_core.h"

namespace duelrun {

class TPC : public RunnerCore {
 public:
  std::string BoostParticles;  // template path of the boost effect
  engine::Ref<engine::GameObject> BoostParticles_;

  // Obstacles hit this run (for summaries).
  int hits = 0;

  void PlayerInit();
  void GameOver();
  void EndlessEnd();
  bool gameOverDone() const { return gameOverDone_; }

  void start() override { PlayerInit(); }
  void update() override;
  void fixedUpdate() override;
  void onCollisionEnter(const engine::Collision& collision) override;
  void onTriggerEnter(engine::Collider& other) override;
  void onTriggerStay(engine::Collider& other) override;
  // The end of the hit animation ends the run.
  void onAnimationEvent(std::string_view event) override;

  static constexpr const char* kHitEndEvent = "GameOver";

 protected:
  void recharge() override;
  void setBoostEffectShown(bool shown) override;
  void setBonusRunningSpeed(float value) override;

 private:
  void touchFruit(engine::Collider& other);

  bool gameOverDone_ = false;
};

}  // namespace duelrun
