/*
 * Drives one endless run on top of RunnerCore. Input and ground state are handled per frame and
 * motion per physics step, both only while Executed is set and End is not. Touching an obstacle
 * slows the runner and triggers the hit animation, whose closing event calls GameOver; that
 * reports to the in-run screen once and disables the component.
 */
#include "runner/runner_controller.h"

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

void TPC::recharge() {
  // Half a unit per one-second tick, so going from 1 back to 10 takes 18 seconds; FCS adds nothing
  // while boost is on.
  FCS(0.5f);
  updateStaminaBar();
}

void TPC::setBoostEffectShown(bool shown) {
  if (BoostParticles_) BoostParticles_->setActive(shown);
}

void TPC::setBonusRunningSpeed(float value) {
  if (engine::GameObject* holder = app().findWithTag("LevelManager"))
    if (auto* level = holder->getComponent<LM>()) level->BonasRunningSpeed = value;
}

// ---------------------------------------------------------------- hits and the end of the run

void TPC::onCollisionEnter(const engine::Collision& collision) {
  engine::GameObject* touched = collision.gameObject;
  if (!touched || touched->tag() != "OBS") return;
  ++hits;
  // This ends the recharge and boost chains along with the current action.
  stopAllRoutines();
  CollideFX(touched->transform().localPosition);
  COLLIDESFXFUNX();
  SpeedController = 0.5f;
  Vibration::Vibrate(app(), 250);
  if (animator_) animator_->setTrigger(Collided);
  // With the detector off, ExInputs returns early and no swipe starts a new action during the hit
  // animation.
  if (InputManagerBlock) InputManagerBlock->setEnabled(false);
  engine::GameObject* parent = touched->parent();
  // An obstacle part whose parent is tagged OBS too takes the whole parent with it.
  app().destroy(parent && parent->tag() == "OBS" ? parent : touched);
  // Until GameOver sets 0 the runner creeps on: without boost, (1 + 1) * 0.5 is 1 unit per second
  // at first.
  Speed = 1;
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
  // Disabling ends update and fixedUpdate, so Movement can't carry the runner further.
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
  // Touching only switches the pickup's component on; what follows is left to that component.
  if (auto* fruit = other.gameObject().getComponent<PickUps>()) fruit->setEnabled(true);
}

}  // namespace duelrun
