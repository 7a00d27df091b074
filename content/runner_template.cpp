/*
 * Builds a character's runner in two stages: a frame with body, collider, look, sound and ground
 * sensor, then a controller tuned with the scene's values. buildRunner does both for the endless
 * run, while the race takes the frame alone, adds its own controller and calls tuneRunner itself.
 * The frame has to come first, because tuning reads the audio source from it.
 */
#include "content/runner_template.h"

#include "content/characters.h"
#include "content/clips.h"
#include "content/tuning.h"
#include "platform/engine/app.h"
#include "platform/engine/shape.h"
#include "runner/ground_sensor.h"
#include "runner/runner_controller.h"
#include "runner/swipe_input.h"

namespace duelrun::content {

engine::GameObject& buildRunnerFrame(engine::App& app, int character) {
  // Characters count from 1, so 3 reads entry 2; anything outside 1 to 5 falls back to the first
  // entry instead of reading beyond the array.
  const CharacterLook& c = kCharacterLooks[(character >= 1 && character <= 5) ? character - 1 : 0];
  engine::GameObject& runner = app.createObject(c.name);
  runner.setTag("Player");

  runner.addComponent<engine::RigidBody>();
  auto& capsule = runner.addComponent<engine::CapsuleCollider>();
  capsule.radius = TPC::kStanding.radius;
  capsule.height = TPC::kStanding.height;
  capsule.center = {0, TPC::kStanding.centerY, 0};
  runner.addComponent<engine::Animator>();
  runner.addComponent<engine::AudioSource>();
  runner.addComponent<IM>();

  auto& shape = runner.addComponent<engine::Shape>();
  shape.kind = engine::Shape::Kind::Capsule;
  shape.size = {1.0f, 5.9f, 1.0f};
  // Half of the 5.9 height, which puts the bottom of the drawn capsule at the runner's origin.
  shape.offset = {0, 2.95f, 0};
  shape.colour = c.colour;

  // The sensor reaches a little below the feet so that standing keeps it in contact.
  engine::GameObject& sensor = app.createObject("GroundSensor", &runner);
  auto& box = sensor.addComponent<engine::BoxCollider>();
  // A trigger reports contact without pushing the runner off the ground.
  box.isTrigger = true;
  box.size = {0.6f, 0.4f, 0.6f};
  sensor.addComponent<GroundSensor>();

  // The boost sound plays on its own source.
  app.createObject("Helper", &runner).addComponent<engine::AudioSource>();
  return runner;
}

void tuneRunner(RunnerCore& runner) {
  runner.Speed = kRunnerSpeed;
  runner.JumpIntensity = kJumpIntensity;
  runner.LaneSwitchSpeed = kLaneSwitchSpeed;
  runner.PlayerState = kInitialPlayerState;
  // This is the source on the runner itself; the boost sound's source sits on the Helper child.
  runner.PLayerAudio = runner.getComponent<engine::AudioSource>();
  runner.LSS = {clips::laneSwitch1(), clips::laneSwitch2(), clips::jump()};
  runner.SlidingSFX = clips::slide();
  runner.RunningSFX = clips::running();
  runner.BoostSFX = clips::boost();
  runner.CollideSFX = clips::hit();
  runner.CollidePar = "Particles_/Collide";
}

engine::GameObject& buildRunner(engine::App& app, int character) {
  engine::GameObject& runner = buildRunnerFrame(app, character);
  // The end of the hit clip ends the endless run.
  runner.getComponent<engine::Animator>()->addTriggerClip({TPC::Collided, "Hit", kHitAnimationSeconds, TPC::kHitEndEvent});
  auto& tpc = runner.addComponent<TPC>();
  tuneRunner(tpc);
  tpc.BoostParticles = "Particles_/Boost";
  return runner;
}

}  // namespace duelrun::content
