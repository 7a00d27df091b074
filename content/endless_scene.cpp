#include "content/endless_scene.h"

#include "content/endless_interface.h"
#include "content/track_templates.h"
#include "content/tuning.h"
#include "platform/engine/app.h"
#include "runner/camera_controller.h"
#include "runner/level_manager.h"
#include "runner/particle_controller.h"

namespace duelrun::content {

void buildEndlessScene(engine::App& app) {
  app.createObject("ParticleController").addComponent<ParticleController>();

  // The controller keeps the rig at runner height behind the runner; the lens sits
  // above it, looking down the track.
  engine::GameObject& camera = app.createObject("Main Camera");
  camera.setTag("MainCamera");
  camera.addComponent<CameraController>().CamSpeed = kCameraSpeed;
  engine::GameObject& lens = app.createObject("Lens", &camera);
  lens.transform().localPosition = {0, 9.0f, -8.0f};
  lens.transform().localRotation = engine::Quat::euler(22, 0, 0);
  lens.addComponent<engine::Camera>().fieldOfView = 65;

  buildEndlessInterface(app);

  engine::GameObject& level = app.createObject("LevelManager");
  level.setTag("LevelManager");
  auto& lm = level.addComponent<LM>();
  lm.Tiles = tileTemplatePaths();
  lm.PLayers = runnerTemplatePaths();
}

}  // namespace duelrun::content
