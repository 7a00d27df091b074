// TPC: the endless runner. Moves forward every physics step, glides to its lane's
// centre, and turns the swipe flags of IM into lane changes, rolls, air side-jumps,
// jumps and slides, each timed by an action routine. Carries the stamina spent on
// boosts, and reacts to obstacles and fruit.
#pragma once

#include <array>
#include <string>

#include "platform/engine/app.h"

namespace duelrun {

class IM;
class ParticleController;

class TPC : public engine::Component {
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
  std::string BoostParticles;  // template path of the boost effect
  engine::Ref<engine::GameObject> BoostParticles_;
  engine::Vec3 Adjustments{0, 0.1f, 0};
  engine::ClipRef BoostSFX, CollideSFX;
  std::string CollidePar;  // template path of the hit burst
  ParticleController* PlayerPC = nullptr;

  // Obstacles hit this run (for summaries).
  int hits = 0;

  void PlayerInit();
  void ExInputs();
  void OnGroundCalc();
  void Movement();
  void LaneChanger(int Direction);
  void JumpFunx();
  void SlideFunx();
  void MStopRoutine();
  void SlideStart();
  void SlideEnding();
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
  int BoostFunction();
  void FCS(float Amount);
  void BoostSfx();
  void CollideFX(engine::Vec3 OBSPosition);
  void COLLIDESFXFUNX();
  void GameOver();
  void EndlessEnd();
  engine::Routine ConsumingStamina();
  engine::Routine RechargeStaminaOverTime();
  int CurrentStaminaPercentage() const;
  float CurrentBoostpeed(int StaminaPercent) const;
  bool gameOverDone() const { return gameOverDone_; }

  engine::RigidBody* body() const { return body_; }
  engine::Animator* animator() const { return animator_; }

  void start() override { PlayerInit(); }
  void update() override;
  void fixedUpdate() override;
  void onCollisionEnter(const engine::Collision& collision) override;
  void onTriggerEnter(engine::Collider& other) override;
  void onTriggerStay(engine::Collider& other) override;
  // The end of the hit animation ends the run.
  void onAnimationEvent(std::string_view event) override;

  static constexpr const char* kHitEndEvent = "GameOver";

 private:
  void updateStaminaBar();
  void setBoostEffectShown(bool shown);
  void setBonusRunningSpeed(float value);
  void touchFruit(engine::Collider& other);
  engine::AudioSource* helperAudio() const;

  void setShape(const CapsuleShape& shape);
  void setAnim(const char* name, bool value);
  bool anim(const char* name) const;

  engine::RigidBody* body_ = nullptr;
  engine::Animator* animator_ = nullptr;
  bool gameOverDone_ = false;
};

}  // namespace duelrun
