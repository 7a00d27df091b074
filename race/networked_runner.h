// MPC: the race runner. Each phone holds two: its own runner, which it drives from its
// swipes and simulates exactly like the endless runner (RunnerCore), and the copy of the
// opponent's, which only follows the state stream the opponent's phone sends. Which is
// which is the ownership of the object's network view.
//
// Where it parts from the endless runner: no movement sounds; every return to the standing
// shape and the end of every side action refill a little stamina; a hit slows the runner
// and costs a life instead of ending the run; three lives lost send "FG" for the opponent;
// fruit is claimed through the room rather than collected here; the boost shows a dust
// effect that both phones see.
#pragma once

#include "net/network_view.h"
#include "platform/room/room_client.h"
#include "race/room_objects.h"
#include "runner/race_runner_hooks.h"
#include "runner/runner_core.h"

namespace duelrun {

class NetworkManager;

class MPC : public RunnerCore, public RaceRunnerHooks, public StreamedState {
 public:
  static constexpr const char* AfterHit = "AfterHit";
  static constexpr const char* kDustPath = "Particles_/Dust_";
  // The physics layer of runners: two runners never push each other.
  static constexpr int kRunnerLayer = 8;

  int MyHealth = 3;
  engine::Ref<NetworkView> PlayerPV;
  engine::Ref<NetworkManager> NM;
  engine::Ref<engine::GameObject> BoostParticles;
  float BoostSpeed = 0;

  MPC() { Multiplayer = true; }

  void PlayerInit();
  void GameOver();
  engine::Routine AfterCollision();
  // This phone's own runner (not the copy of the opponent's).
  bool IsMine() const;

  int BoostFunction() override;
  void SlideEnding() override;

  // RaceRunnerHooks
  void ActiveBoostFUNX() override { RunnerCore::ActiveBoostFUNX(); }
  void SetOnGround(bool onGround) override { PLayerOnGround = onGround; }

  // StreamedState: position, rotation, step, boosting, on ground.
  room::Array WriteState() override;
  void ReadState(const room::Array& values, std::int64_t relayedMs) override;

  void start() override { PlayerInit(); }
  void update() override;
  void fixedUpdate() override;
  void onCollisionEnter(const engine::Collision& collision) override;
  void onTriggerEnter(engine::Collider& other) override;
  void onTriggerStay(engine::Collider& other) override;

 protected:
  bool movementSounds() const override { return false; }
  void poseCleared() override;
  void actionEnded(float refill) override { FCS(refill); }
  void recharge() override;
  void consumedOne() override;
  void boostRanOut() override;
  void setBoostEffectShown(bool) override {}
  void setBonusRunningSpeed(float value) override;

 private:
  void Dust();
  void ApplyHit();
  // Removes a networked obstacle for both phones: the master itself, the other phone by
  // asking the master.
  void RemoveNetworked(engine::GameObject& obstacle);
  void TouchPickup(engine::Collider& other);

  bool mine_ = true;
};

}  // namespace duelrun
