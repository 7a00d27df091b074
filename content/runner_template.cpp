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

engine::GameObject& buildRunner(engine::App& app, int character) {
  const CharacterLook& c = kCharacterLooks[(character >= 1 && character <= 5) ? character - 1 : 0];
  engine::GameObject& runner = app.createObject(c.name);
  runner.setTag("Player");

  runner.addComponent<engine::RigidBody>();
  auto& capsule = runner.addComponent<engine::CapsuleCollider>();
  capsule.radius = TPC::kStanding.radius;
  capsule.height = TPC::kStanding.height;
  capsule.center = {0, TPC::kStanding.centerY, 0};
  auto& animator = runner.addComponent<engine::Animator>();
  animator.addTriggerClip({TPC::Collided, "Hit", kHitAnimationSeconds, TPC::kHitEndEvent});
  auto& audio = runner.addComponent<engine::AudioSource>();
  runner.addComponent<IM>();

  auto& tpc = runner.addComponent<TPC>();
  tpc.Speed = kRunnerSpeed;
  tpc.JumpIntensity = kJumpIntensity;
  tpc.LaneSwitchSpeed = kLaneSwitchSpeed;
  tpc.PlayerState = kInitialPlayerState;
  tpc.PLayerAudio = &audio;
  tpc.LSS = {clips::laneSwitch1(), clips::laneSwitch2(), clips::jump()};
  tpc.SlidingSFX = clips::slide();
  tpc.RunningSFX = clips::running();
  tpc.BoostSFX = clips::boost();
  tpc.CollideSFX = clips::hit();
  tpc.BoostParticles = "Particles_/Boost";
  tpc.CollidePar = "Particles_/Collide";

  auto& shape = runner.addComponent<engine::Shape>();
  shape.kind = engine::Shape::Kind::Capsule;
  shape.size = {1.0f, 5.9f, 1.0f};
  shape.offset = {0, 2.95f, 0};
  shape.colour = c.colour;

  // The sensor reaches a little below the feet so that standing keeps it in contact.
  engine::GameObject& sensor = app.createObject("GroundSensor", &runner);
  auto& box = sensor.addComponent<engine::BoxCollider>();
  box.isTrigger = true;
  box.size = {0.6f, 0.4f, 0.6f};
  sensor.addComponent<GroundSensor>();

  // The boost sound plays on its own source.
  app.createObject("Helper", &runner).addComponent<engine::AudioSource>();
  return runner;
}

}  // namespace duelrun::content
