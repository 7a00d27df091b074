#include "runner/runner_controller.h"

#include <algorithm>

#include "account/vibration.h"
#include "runner/endless_interface.h"
#include "runner/fruit_pickup.h"
#include "runner/level_manager.h"
#include "runner/particle_controller.h"
#include "runner/swipe_input.h"

namespace duelrun {

using engine::Routine;
using engine::WaitForSeconds;

void TPC::PlayerInit() {
  SpeedController = 1;
  body_ = getComponent<engine::RigidBody>();
  animator_ = getComponent<engine::Animator>();
  InputManagerBlock = getComponent<IM>();
  if (!BoostParticles.empty()) {
    const engine::Vec3 at = transform().position() + Adjustments;
    BoostParticles_ = app().instantiate(BoostParticles, at, engine::Quat::identity());
    if (BoostParticles_) BoostParticles_->setActive(false);
  }
  End = false;
  PlayerPC = app().findObjectOfType<ParticleController>();
  if (!PLayerAudio) PLayerAudio = getComponent<engine::AudioSource>();
  SpawnRunningNoise();
  startRoutine(RechargeStaminaOverTime());
}

void TPC::update() {
  if (BoostParticles_) BoostParticles_->transform().setPosition(transform().position() + Adjustments);
  if (!Executed || End) return;
  ExInputs();
  OnGroundCalc();
}

void TPC::fixedUpdate() {
  if (!Executed || End) return;
  Movement();
}

void TPC::ExInputs() {
  if (!InputManagerBlock) return;
  const IM& in = *InputManagerBlock;
  if (in.swipeLeft) {
    LaneChanger(-1);
    LaneSwitchSFX();
  }
  if (in.swipeRight) {
    LaneChanger(+1);
    LaneSwitchSFX();
  }
  if (in.swipeDown) SlideFunx();
  if (in.swipeUp) {
    JumpFunx();
    _JumpSFX_();
  }
}

void TPC::OnGroundCalc() {
  if (PLayerOnGround && PlayerState != "SLiding" && PlayerState != "Delay" && PlayerState != "Dead")
    PlayerState = "Normal";
}

void TPC::Movement() {
  if (!body_) return;
  const engine::Vec3 p = body_->position();
  const float dt = static_cast<float>(app().time().fixedDeltaTime());
  const float x = engine::lerp(p.x, kLaneX[Lane], LaneSwitchSpeed * dt);
  const int B = BoostFunction();
  const float z = p.z + (Speed + static_cast<float>(B)) * dt * SpeedController;
  body_->movePosition({x, p.y, z});
  body_->moveRotation(engine::Quat::identity());
  if (static_cast<double>(SpeedController) <= 0.995) {
    SpeedController += dt / 10;
    if (static_cast<double>(SpeedController) > 0.995) SpeedController = 1;
  }
}

void TPC::LaneChanger(int Direction) {
  int next = Lane;
  if (Direction == 1 && Lane < 2)
    next = Lane + 1;
  else if (Direction == -1 && Lane > 0)
    next = Lane - 1;
  if (next == Lane) return;
  const bool right = Direction == 1;
  if (PLayerOnGround) {
    const bool skitting = anim(right ? Right_Skit : Left_Skit);
    MStopRoutine();
    if (skitting)
      Movement_Routine = startRoutine(right ? IERightRoll() : IELeftRoll());
    else
      Movement_Routine = startRoutine(right ? IERight() : IELeft());
  } else {
    MStopRoutine();
    Movement_Routine = startRoutine(right ? _JumpRight_() : _JumpLeft_());
  }
  Lane = next;
}

void TPC::JumpFunx() {
  if (!PLayerOnGround) return;
  MStopRoutine();
  if (body_) body_->velocity = {0, JumpIntensity, 0};
}

void TPC::SlideFunx() {
  if (anim(Slide_01)) return;
  PlayerState = "SLiding";
  if (body_) body_->velocity = {0, -JumpIntensity, 0};
  _SlidingSFX_();
  MStopRoutine();
  Movement_Routine = startRoutine(Slide_1_());
}

void TPC::MStopRoutine() {
  if (Movement_Routine) stopRoutine(Movement_Routine);
  for (const char* name : {Right_Skit, Left_Skit, Left_Roll, Right_Roll, Slide_01, Left_Jump, Right_Jump})
    setAnim(name, false);
  SlideEnding();
}

void TPC::setShape(const CapsuleShape& shape) {
  if (auto* capsule = getComponent<engine::CapsuleCollider>()) {
    capsule->radius = shape.radius;
    capsule->height = shape.height;
    capsule->center.y = shape.centerY;
  }
}

void TPC::SlideStart() { setShape(kLow); }
void TPC::SlideEnding() { setShape(kStanding); }

void TPC::setAnim(const char* name, bool value) {
  if (animator_) animator_->setBool(name, value);
}

bool TPC::anim(const char* name) const { return animator_ && animator_->getBool(name); }

void TPC::UpdateSpeed(float AmountofSpeed) {
  if (Speed < MaxSpeed) Speed += AmountofSpeed;
}

float TPC::ActuallAnimationSpeedFunx(float defaultSpeed) {
  try {
    engine::GameObject* holder = app().findWithTag("LM");
    const LM* level = holder ? holder->getComponent<LM>() : nullptr;
    if (!level) return defaultSpeed;
    const float slideSpeed = level->SlideSpeed;
    return defaultSpeed + ((slideSpeed - 1) * 100) / -100 * defaultSpeed;
  } catch (const std::exception&) {
    return defaultSpeed;
  }
}

// ---------------------------------------------------------------- action routines

Routine TPC::Slide_1_() {
  setAnim(Slide_01, true);
  SlideStart();
  co_await WaitForSeconds(ActuallAnimationSpeedFunx(0.7f));
  setAnim(Slide_01, false);
  SlideEnding();
}

Routine TPC::IELeft() {
  setAnim(Left_Skit, true);
  co_await WaitForSeconds(ActuallAnimationSpeedFunx(0.5f));
  setAnim(Left_Skit, false);
}

Routine TPC::IERight() {
  setAnim(Right_Skit, true);
  co_await WaitForSeconds(ActuallAnimationSpeedFunx(0.5f));
  setAnim(Right_Skit, false);
}

Routine TPC::IELeftRoll() {
  SlideStart();
  setAnim(Left_Skit, true);
  setAnim(Left_Roll, true);
  co_await WaitForSeconds(ActuallAnimationSpeedFunx(0.6f));
  setAnim(Left_Roll, false);
  setAnim(Left_Skit, false);
  SlideEnding();
}

Routine TPC::IERightRoll() {
  SlideStart();
  setAnim(Right_Skit, true);
  setAnim(Right_Roll, true);
  co_await WaitForSeconds(ActuallAnimationSpeedFunx(0.75f));
  setAnim(Right_Roll, false);
  setAnim(Right_Skit, false);
  SlideEnding();
}

Routine TPC::_JumpLeft_() {
  setAnim(Left_Jump, true);
  co_await WaitForSeconds(0.25);
  setAnim(Left_Jump, false);
}

Routine TPC::_JumpRight_() {
  setAnim(Right_Jump, true);
  co_await WaitForSeconds(0.25);
  setAnim(Right_Jump, false);
}

// ---------------------------------------------------------------- sounds

void TPC::LaneSwitchSFX() {
  if (!PLayerAudio) return;
  PLayerAudio->volume = 1;
  PLayerAudio->stop();
  PLayerAudio->pitch = app().random().range(0.9f, 1.8f);
  PLayerAudio->clip = LSS[static_cast<size_t>(app().random().range(0, 2))];
  PLayerAudio->play();
  PlayerState = "Delay";
}

void TPC::_JumpSFX_() {
  if (!PLayerAudio) return;
  PLayerAudio->stop();
  PLayerAudio->pitch = app().random().range(0.9f, 1.8f);
  PLayerAudio->volume = 1;
  PLayerAudio->clip = LSS[2];
  PLayerAudio->play();
  PlayerState = "Delay";
}

void TPC::_SlidingSFX_() {
  if (!PLayerAudio) return;
  PLayerAudio->stop();
  PLayerAudio->pitch = 1;
  PLayerAudio->volume = 1;
  PLayerAudio->clip = SlidingSFX;
  PLayerAudio->play();
  PlayerState = "Delay";
}

void TPC::SpawnRunningNoise() {
  if (PlayerState != "Normal" || !PLayerAudio) return;
  if (PLayerAudio->clip != RunningSFX) PLayerAudio->clip = RunningSFX;
  PLayerAudio->volume = 0.07f;
  PLayerAudio->pitch = app().random().range(1.5f, 2.2f);
  PLayerAudio->play();
}

// ---------------------------------------------------------------- stamina and boost

void TPC::ActiveBoostFUNX() {
  BoostActive = true;
  startRoutine(ConsumingStamina());
  BoostSfx();
}

Routine TPC::ConsumingStamina() {
  co_await WaitForSeconds(0.3);
  if (CurrentStamina > 1) {
    CurrentStamina -= 1;
    updateStaminaBar();
    startRoutine(ConsumingStamina());
  } else {
    if (auto* helper = helperAudio()) helper->stop();
    BoostActive = false;
    CurrentStamina = 1;
  }
}

Routine TPC::RechargeStaminaOverTime() {
  co_await WaitForSeconds(1.0);
  FCS(0.5f);
  updateStaminaBar();
  startRoutine(RechargeStaminaOverTime());
}

int TPC::CurrentStaminaPercentage() const { return static_cast<int>(CurrentStamina / MaxStamina * 100); }

float TPC::CurrentBoostpeed(int StaminaPercent) const {
  return static_cast<float>(StaminaPercent) / 100 * MaxBoostSpeed;
}

int TPC::BoostFunction() {
  if (!BoostActive) {
    setBoostEffectShown(false);
    setBonusRunningSpeed(0);
    if (auto* helper = helperAudio()) helper->stop();
    return 1;
  }
  if (CurrentStamina > 1) {
    const float s = CurrentBoostpeed(CurrentStaminaPercentage());
    setBonusRunningSpeed(s / 10);
    setBoostEffectShown(PLayerOnGround);
    return static_cast<int>(s);
  }
  BoostActive = false;
  setBonusRunningSpeed(0);
  setBoostEffectShown(false);
  return 1;
}

void TPC::FCS(float Amount) {
  if (BoostActive || CurrentStamina >= MaxStamina) return;
  CurrentStamina = std::min(MaxStamina, CurrentStamina + Amount);
  updateStaminaBar();
}

void TPC::updateStaminaBar() {
  engine::GameObject* bar = app().findWithTag("MyStamina");
  if (!bar) return;
  if (auto* slider = bar->getComponent<engine::Slider>()) slider->setValue(CurrentStamina / 10);
}

void TPC::setBoostEffectShown(bool shown) {
  if (BoostParticles_) BoostParticles_->setActive(shown);
}

void TPC::setBonusRunningSpeed(float value) {
  if (engine::GameObject* holder = app().findWithTag("LevelManager"))
    if (auto* level = holder->getComponent<LM>()) level->BonasRunningSpeed = value;
}

engine::AudioSource* TPC::helperAudio() const {
  engine::GameObject* helper = gameObject().findChild("Helper");
  return helper ? helper->getComponent<engine::AudioSource>() : nullptr;
}

void TPC::BoostSfx() {
  engine::AudioSource* helper = helperAudio();
  if (!helper) return;
  helper->volume = 1;
  helper->stop();
  helper->clip = BoostSFX;
  helper->play();
}

// ---------------------------------------------------------------- hits and the end of the run

void TPC::onCollisionEnter(const engine::Collision& collision) {
  engine::GameObject* touched = collision.gameObject;
  if (!touched || touched->tag() != "OBS") return;
  ++hits;
  stopAllRoutines();
  CollideFX(touched->transform().localPosition);
  COLLIDESFXFUNX();
  SpeedController = 0.5f;
  Vibration::Vibrate(app(), 250);
  if (animator_) animator_->setTrigger(Collided);
  if (InputManagerBlock) InputManagerBlock->setEnabled(false);
  engine::GameObject* parent = touched->parent();
  app().destroy(parent && parent->tag() == "OBS" ? parent : touched);
  Speed = 1;
}

void TPC::CollideFX(engine::Vec3 /*OBSPosition*/) {
  if (!PlayerPC) return;
  engine::Vec3 at = transform().position();
  if (PLayerOnGround) at.y += 1;
  PlayerPC->CollidePar(at, CollidePar);
}

void TPC::COLLIDESFXFUNX() {
  if (!PLayerAudio) return;
  PLayerAudio->stop();
  PLayerAudio->pitch = 1;
  PLayerAudio->volume = 1;
  PLayerAudio->clip = CollideSFX;
  PLayerAudio->play();
  PlayerState = "Delay";
}

void TPC::onAnimationEvent(std::string_view event) {
  if (event == kHitEndEvent) GameOver();
}

void TPC::GameOver() {
  // A run ends once: later hits replay the reaction but never report again.
  if (gameOverDone_) return;
  gameOverDone_ = true;
  if (engine::GameObject* ui = app().findWithTag("IGUI"))
    if (auto* screen = ui->getComponent<IngameUIManager>()) screen->GameOver();
  Speed = 0;
  if (auto* capsule = getComponent<engine::CapsuleCollider>()) {
    capsule->height = 0.5f;
    capsule->radius = 0;
    capsule->center = {0, 0.7f, 0};
  }
  engine::Vec3 p = transform().position();
  p.y = -1.6f;
  transform().setPosition(p);
  setEnabled(false);
  if (BoostParticles_) BoostParticles_->setActive(false);
}

void TPC::EndlessEnd() {
  if (animator_) animator_->setBool(Collided, false);
}

void TPC::onTriggerEnter(engine::Collider& other) { touchFruit(other); }
void TPC::onTriggerStay(engine::Collider& other) { touchFruit(other); }

void TPC::touchFruit(engine::Collider& other) {
  if (other.gameObject().tag() != "PickUps") return;
  if (auto* fruit = other.gameObject().getComponent<PickUps>()) fruit->setEnabled(true);
}

}  // namespace duelrun
