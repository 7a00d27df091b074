/*
 * Turns the sensor's trigger events into one on-ground flag, handed to the parent's TPC or else
 * its RaceRunnerHooks, and mirrored in its animator.
 */
#include "runner/ground_sensor.h"

#include "runner/race_runner_hooks.h"
#include "runner/runner_controller.h"

namespace duelrun {

void GroundSensor::onTriggerEnter(engine::Collider& other) {
  if (other.gameObject().tag() == "Ground") report(true);
}

void GroundSensor::onTriggerStay(engine::Collider& other) {
  if (other.gameObject().tag() == "Ground") report(true);
}

// Any collider leaving clears the flag, whatever its tag; ground still touched sets it again with
// its next stay event.
void GroundSensor::onTriggerExit(engine::Collider&) { report(false); }

void GroundSensor::report(bool onGround) {
  engine::GameObject* parent = gameObject().parent();
  if (!parent) return;
  if (auto* runner = parent->getComponent<TPC>()) {
    runner->PLayerOnGround = onGround;
  } else if (auto* race = parent->getComponent<RaceRunnerHooks>()) {
    race->SetOnGround(onGround);
  } else {
    return;
  }
  if (auto* animator = parent->getComponent<engine::Animator>()) animator->setBool("Onground", onGround);
}

}  // namespace duelrun
