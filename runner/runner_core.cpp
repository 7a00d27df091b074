/*
 * Turns swipe flags into lane changes, jumps and slides, and moves the body in physics steps. A
 * lane change only sets Lane and plays a pose; Movement does the actual travel, adding boost from
 * BoostFunction. The timed poses share one slot, Movement_Routine, so a new action first goes
 * through MStopRoutine, which undoes the old pose and collider shape. Stamina drains and refills
 * in two self-restarting routines that meet in CurrentStamina and BoostActive.
 */
#include "runner/runner_core.h"

#include <algorithm>

#include "runner/level_manager.h"
#include "runner/particle_controller.h"
#include "runner/swipe_input.h"

namespace duelrun {

using engine::Routine;
using engine::WaitForSeconds;

void RunnerCore::ExInputs() {
  // A detector switched off (by a hit, the pause menu or the end of the run) keeps the flags
  // of its last update until it is switched on again; they are no input.
  if (!InputManagerBlock || !InputManagerBlock->enabled()) return;
  const IM& in = *InputManagerBlock;
  const bool sounds = movementSounds();
  if (in.swipeLeft) {
    LaneChanger(-1);
    if (sounds) LaneSwitchSFX();
  }
  if (in.swipeRight) {
    LaneChanger(+1);
    if (sounds) LaneSwitchSFX();
  }
  if (in.swipeDown) SlideFunx();
  if (in.swipeUp) {
    JumpFunx();
    if (sounds) _JumpSFX_();
  }
}

void RunnerCore::OnGroundCalc() {
  if (PLayerOnGround && PlayerState != "SLiding" && PlayerState != "Delay" && PlayerState != "Dead")
    PlayerState = "Normal";
}

void RunnerCore::Movement() {
  if (!body_) return;
  const engine::Vec3 p = body_->position();
  const float dt = static_cast<float>(app().time().fixedDeltaTime());
  // Each step covers a share of the remaining gap, so the glide slows near the lane centre: at
  // LaneSwitchSpeed 10 and a 0.02 s step, a fifth of it. At the default of 0 the runner keeps its
  // x.
  const float x = engine::lerp(p.x, kLaneX[Lane], LaneSwitchSpeed * dt);
  // Called every step even without boost, because it also refreshes the effect and the animation
  // bonus. At Speed 15 and SpeedController 1 the result makes 16 units per second unboosted and 23
  // at full stamina.
  const int B = BoostFunction();
  const float z = p.z + (Speed + static_cast<float>(B)) * dt * SpeedController;
  body_->movePosition({x, p.y, z});
  body_->moveRotation(engine::Quat::identity());
  // After a hit the factor regains 0.1 per second, so climbing from 0.5 takes about five seconds;
  // past 0.995 it snaps to exactly 1.
  if (static_cast<double>(SpeedController) <= 0.995) {
    SpeedController += dt / 10;
    if (static_cast<double>(SpeedController) > 0.995) SpeedController = 1;
  }
}

void RunnerCore::LaneChanger(int Direction) {
  int next = Lane;
  if (Direction == 1 && Lane < 2)
    next = Lane + 1;
  else if (Direction == -1 && Lane > 0)
    next = Lane - 1;
  // At the outer lanes next stays equal to Lane, so a swipe outward leaves the current action
  // running.
  if (next == Lane) return;
  const bool right = Direction == 1;
  if (PLayerOnGround) {
    // Read before MStopRoutine clears it: a second swipe the same way during a side-step becomes a
    // roll. From lane 0, two quick right swipes step to lane 1, then roll to lane 2.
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

void RunnerCore::JumpFunx() {
  if (!PLayerOnGround) return;
  MStopRoutine();
  if (body_) body_->velocity = {0, JumpIntensity, 0};
}

void RunnerCore::SlideFunx() {
  if (anim(Slide_01)) return;
  PlayerState = "SLiding";
  // In the air this throws the runner down, so a slide also shortens a jump.
  if (body_) body_->velocity = {0, -JumpIntensity, 0};
  if (movementSounds()) _SlidingSFX_();
  // The old routine has to go before the new one takes the slot, or this call would stop the new
  // slide.
  MStopRoutine();
  Movement_Routine = startRoutine(Slide_1_());
}

// A stopped routine never reaches its own closing lines, so their work is done here: bools off,
// standing shape back.
void RunnerCore::MStopRoutine() {
  if (Movement_Routine) stopRoutine(Movement_Routine);
  for (const char* name : {Right_Skit, Left_Skit, Left_Roll, Right_Roll, Slide_01, Left_Jump, Right_Jump})
    setAnim(name, false);
  poseCleared();
  SlideEnding();
}

void RunnerCore::setShape(const CapsuleShape& shape) {
  if (auto* capsule = getComponent<engine::CapsuleCollider>()) {
    capsule->radius = shape.radius;
    capsule->height = shape.height;
    capsule->center.y = shape.centerY;
  }
}

void RunnerCore::SlideStart() { setShape(kLow); }
void RunnerCore::SlideEnding() { setShape(kStanding); }

void RunnerCore::setAnim(const char* name, bool value) {
  if (animator_) animator_->setBool(name, value);
}

bool RunnerCore::anim(const char* name) const { return animator_ && animator_->getBool(name); }

void RunnerCore::UpdateSpeed(float AmountofSpeed) {
  if (Speed < MaxSpeed) Speed += AmountofSpeed;
}

float RunnerCore::ActuallAnimationSpeedFunx(float defaultSpeed) {
  try {
    engine::GameObject* holder = app().findWithTag("LM");
    const LM* level = holder ? holder->getComponent<LM>() : nullptr;
    if (!level) return defaultSpeed;
    const float slideSpeed = level->SlideSpeed;
    // Shortens the wait as slides play faster; it equals defaultSpeed * (2 - slideSpeed), so 0.7
    // at slideSpeed 1.2 becomes 0.56.
    return defaultSpeed + ((slideSpeed - 1) * 100) / -100 * defaultSpeed;
  } catch (const std::exception&) {
    return defaultSpeed;
  }
}

// ---------------------------------------------------------------- action routines

Routine RunnerCore::Slide_1_() {
  setAnim(Slide_01, true);
  SlideStart();
  co_await WaitForSeconds(ActuallAnimationSpeedFunx(0.7f));
  setAnim(Slide_01, false);
  SlideEnding();
}

Routine RunnerCore::IELeft() {
  setAnim(Left_Skit, true);
  co_await WaitForSeconds(ActuallAnimationSpeedFunx(0.5f));
  setAnim(Left_Skit, false);
  // Reached only when the step runs its full time, so an interrupted one earns no refill; TPC
  // leaves this hook empty.
  actionEnded(0.5f);
}

Routine RunnerCore::IERight() {
  setAnim(Right_Skit, true);
  co_await WaitForSeconds(ActuallAnimationSpeedFunx(0.5f));
  setAnim(Right_Skit, false);
  actionEnded(0.5f);
}

Routine RunnerCore::IELeftRoll() {
  // The low capsule holds for the whole roll; if a new action cuts in, MStopRoutine raises it
  // again.
  SlideStart();
  setAnim(Left_Skit, true);
  setAnim(Left_Roll, true);
  co_await WaitForSeconds(ActuallAnimationSpeedFunx(0.6f));
  setAnim(Left_Roll, false);
  setAnim(Left_Skit, false);
  SlideEnding();
  actionEnded(0.5f);
}

Routine RunnerCore::IERightRoll() {
  SlideStart();
  setAnim(Right_Skit, true);
  setAnim(Right_Roll, true);
  co_await WaitForSeconds(ActuallAnimationSpeedFunx(0.75f));
  setAnim(Right_Roll, false);
  setAnim(Right_Skit, false);
  SlideEnding();
  actionEnded(0.5f);
}

Routine RunnerCore::_JumpLeft_() {
  setAnim(Left_Jump, true);
  // Air side-jumps keep a fixed quarter second, whatever the slide speed.
  co_await WaitForSeconds(0.25);
  setAnim(Left_Jump, false);
  actionEnded(0.8f);
}

Routine RunnerCore::_JumpRight_() {
  setAnim(Right_Jump, true);
  co_await WaitForSeconds(0.25);
  setAnim(Right_Jump, false);
  actionEnded(0.8f);
}

// ---------------------------------------------------------------- sounds

void RunnerCore::LaneSwitchSFX() {
  if (!PLayerAudio) return;
  PLayerAudio->volume = 1;
  PLayerAudio->stop();
  PLayerAudio->pitch = app().random().range(0.9f, 1.8f);
  PLayerAudio->clip = LSS[static_cast<size_t>(app().random().range(0, 2))];
  PLayerAudio->play();
  PlayerState = "Delay";
}

void RunnerCore::_JumpSFX_() {
  if (!PLayerAudio) return;
  PLayerAudio->stop();
  PLayerAudio->pitch = app().random().range(0.9f, 1.8f);
  PLayerAudio->volume = 1;
  PLayerAudio->clip = LSS[2];
  PLayerAudio->play();
  PlayerState = "Delay";
}

void RunnerCore::_SlidingSFX_() {
  if (!PLayerAudio) return;
  PLayerAudio->stop();
  PLayerAudio->pitch = 1;
  PLayerAudio->volume = 1;
  PLayerAudio->clip = SlidingSFX;
  PLayerAudio->play();
  PlayerState = "Delay";
}

void RunnerCore::SpawnRunningNoise() {
  if (PlayerState != "Normal" || !PLayerAudio) return;
  if (PLayerAudio->clip != RunningSFX) PLayerAudio->clip = RunningSFX;
  PLayerAudio->volume = 0.07f;
  PLayerAudio->pitch = app().random().range(1.5f, 2.2f);
  PLayerAudio->play();
}

// ---------------------------------------------------------------- stamina and boost

void RunnerCore::ActiveBoostFUNX() {
  BoostActive = true;
  startRoutine(ConsumingStamina());
  BoostSfx();
}

Routine RunnerCore::ConsumingStamina() {
  // From 10 stamina, nine ticks of 0.3 s reach 1 after 2.7 s, and the tenth closes the chain. The
  // floor is 1, not 0.
  co_await WaitForSeconds(0.3);
  if (CurrentStamina > 1) {
    CurrentStamina -= 1;
    updateStaminaBar();
    consumedOne();
    startRoutine(ConsumingStamina());
  } else {
    if (auto* helper = helperAudio()) helper->stop();
    BoostActive = false;
    CurrentStamina = 1;
    boostRanOut();
  }
}

Routine RunnerCore::RechargeStaminaOverTime() {
  co_await WaitForSeconds(1.0);
  recharge();
  startRoutine(RechargeStaminaOverTime());
}

int RunnerCore::CurrentStaminaPercentage() const { return static_cast<int>(CurrentStamina / MaxStamina * 100); }

float RunnerCore::CurrentBoostpeed(int StaminaPercent) const {
  return static_cast<float>(StaminaPercent) / 100 * MaxBoostSpeed;
}

int RunnerCore::BoostFunction() {
  if (!BoostActive) {
    setBoostEffectShown(false);
    setBonusRunningSpeed(0);
    if (auto* helper = helperAudio()) helper->stop();
    return 1;
  }
  if (CurrentStamina > 1) {
    // Boost fades as stamina drains: 7 of 10 gives 70 percent and a speed of 5.6, cut to 5 on
    // return, while the animation bonus keeps 0.56.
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

void RunnerCore::FCS(float Amount) {
  if (BoostActive || CurrentStamina >= MaxStamina) return;
  CurrentStamina = std::min(MaxStamina, CurrentStamina + Amount);
  updateStaminaBar();
}

void RunnerCore::updateStaminaBar() {
  engine::GameObject* bar = app().findWithTag("MyStamina");
  if (!bar) return;
  // The divisor matches the default MaxStamina of 10, so a full bar is 1.
  if (auto* slider = bar->getComponent<engine::Slider>()) slider->setValue(CurrentStamina / 10);
}



// A child with its own source lets the boost sound run beside the movement sounds on PLayerAudio.
engine::AudioSource* RunnerCore::helperAudio() const {
  engine::GameObject* helper = gameObject().findChild("Helper");
  return helper ? helper->getComponent<engine::AudioSource>() : nullptr;
}

void RunnerCore::BoostSfx() {
  engine::AudioSource* helper = helperAudio();
  if (!helper) return;
  helper->volume = 1;
  helper->stop();
  helper->clip = BoostSFX;
  helper->play();
}

void RunnerCore::CollideFX(engine::Vec3 /*OBSPosition*/) {
  if (!PlayerPC) return;
  // The burst appears at the runner, not at the passed position, and one unit higher when on the
  // ground.
  engine::Vec3 at = transform().position();
  if (PLayerOnGround) at.y += 1;
  PlayerPC->CollidePar(at, CollidePar);
}

void RunnerCore::COLLIDESFXFUNX() {
  if (!PLayerAudio) return;
  PLayerAudio->stop();
  PLayerAudio->pitch = 1;
  PLayerAudio->volume = 1;
  PLayerAudio->clip = CollideSFX;
  PLayerAudio->play();
  PlayerState = "Delay";
}

}  // namespace duelrun
