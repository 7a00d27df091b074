#include "runner/runner_controller.h"

#include "runner/slide_speed_source.h"
#include "runner/swipe_input.h"

namespace duelrun {

using engine::Routine;
using engine::WaitForSeconds;

void TPC::PlayerInit() {
  SpeedController = 1;
  body_ = getComponent<engine::RigidBody>();
  animator_ = getComponent<engine::Animator>();
  InputManagerBlock = getComponent<IM>();
  End = false;
  if (!PLayerAudio) PLayerAudio = getComponent<engine::AudioSource>();
  SpawnRunningNoise();
}

void TPC::update() {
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
    const auto* source = holder ? holder->getComponent<SlideSpeedSource>() : nullptr;
    if (!source) return defaultSpeed;
    const float slideSpeed = source->SlideAnimationSpeed();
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

// ---------------------------------------------------------------- boost

void TPC::ActiveBoostFUNX() {}

int TPC::BoostFunction() { return 1; }

}  // namespace duelrun
