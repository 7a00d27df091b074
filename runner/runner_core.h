// RunnerCore: what the endless runner TPC and the race runner MPC share. Lanes, forward
// motion, jump, slide, side-steps, rolls and air side-jumps with their action routines,
// the collider shapes, the player-state strings, the movement sounds, stamina and boost.
// The few steps in which the two runners differ are the virtual hooks at the bottom.
#pragma once

#include <array>
#include <string>

#include "platform/engine/app.h"

namespace duelrun {

class IM;
class ParticleController;

class RunnerCore : public engine::Component {
 public:
  // Lane centres on the x axis, lanes 0 (left) to 2 (right).
  static constexpr float kLaneX[3] = {-2.66f, 0.0f, 2.66f};

  // Capsule shapes: standing and low (slide, roll).
  struct CapsuleShape {
    float radius, height, centerY;
  };
  static constexpr CapsuleShape kStanding{0.5f, 5.94f, 2.95f};
  static constexpr CapsuleShape kLow{1.36f, 2.15f, 1.36f};

  // Animation parameter names.
  static constexpr const char* Slide_01 = "S1";
  static constexpr const char* Right_Skit = "DR";
  static constexpr const char* Left_Skit = "DL";
  static constexpr const char* Right_Roll = "RR";
  static constexpr const char* Left_Roll = "RL";
  static constexpr const char* Right_Jump = "JumpRight";
  static constexpr const char* Left_Jump = "JumpLeft";
  static constexpr const char* Collided = "Collided";
  static constexpr const char* Onground = "Onground";

  int Lane = 1;
  float Speed = 15;
  float MaxSpeed = 20;
  float SpeedController = 1;
  float LaneSwitchSpeed = 0;
  float JumpIntensity = 20;
  bool PLayerOnGround = false;
  std::string PlayerState;
  bool Executed = false;
  bool End = false;
  engine::RoutineHandle Movement_Routine;
  engine::AudioSource* PLayerAudio = nullptr;
  std::array<engine::ClipRef, 3> LSS;
  engine::ClipRef SlidingSFX, RunningSFX;
  IM* InputManagerBlock = nullptr;
  bool Multiplayer = false;

  // Stamina and boost.
  float CurrentStamina = 10;
  float MaxStamina = 10;
  float MaxBoostSpeed = 8;
  bool BoostActive = false;
  engine::Vec3 Adjustments{0, 0.1f, 0};
  engine::ClipRef BoostSFX, CollideSFX;
  std::string CollidePar;  // template path of the hit burst
  ParticleController* PlayerPC = nullptr;

  void ExInputs();
  void OnGroundCalc();
  void Movement();
  void LaneChanger(int Direction);
  void JumpFunx();
  void SlideFunx();
  void MStopRoutine();
  void SlideStart();
  virtual void SlideEnding();
  void UpdateSpeed(float AmountofSpeed);
  float ActuallAnimationSpeedFunx(float defaultSpeed);

  engine::Routine Slide_1_();
  engine::Routine IELeft();
  engine::Routine IERight();
  engine::Routine IELeftRoll();
  engine::Routine IERightRoll();
  engine::Routine _JumpLeft_();
  engine::Routine _JumpRight_();

  void LaneSwitchSFX();
  void _JumpSFX_();
  void _SlidingSFX_();
  void SpawnRunningNoise();

  void ActiveBoostFUNX();
  virtual int BoostFunction();
  void FCS(float Amount);
  void BoostSfx();
  void CollideFX(engine::Vec3 OBSPosition);
  void COLLIDESFXFUNX();
  engine::Routine ConsumingStamina();
  engine::Routine RechargeStaminaOverTime();
  int CurrentStaminaPercentage() const;
  float CurrentBoostpeed(int StaminaPercent) const;

  engine::RigidBody* body() const { return body_; }
  engine::Animator* animator() const { return animator_; }

 protected:
  // ---- where the endless and race runners part
  // Lane changes and jumps are followed by their sounds, slides by theirs.
  virtual bool movementSounds() const { return true; }
  // MStopRoutine has cleared the action bools and is about to restore the standing shape.
  virtual void poseCleared() {}
  // A side-step, roll or air side-jump has run to its end; `refill` is its stamina share.
  virtual void actionEnded(float /*refill*/) {}
  // One tick of the stamina recharge chain.
  virtual void recharge() = 0;
  // One boost consumption tick took a unit; the boost ran out.
  virtual void consumedOne() {}
  virtual void boostRanOut() {}
  virtual void setBoostEffectShown(bool shown) = 0;
  virtual void setBonusRunningSpeed(float value) = 0;

  void updateStaminaBar();
  engine::AudioSource* helperAudio() const;
  void setShape(const CapsuleShape& shape);
  void setAnim(const char* name, bool value);
  bool anim(const char* name) const;

  engine::RigidBody* body_ = nullptr;
  engine::Animator* animator_ = nullptr;
};

}  // namespace duelrun
