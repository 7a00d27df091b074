#include "content/content.h"

#include "content/endless_scene.h"
#include "content/runner_test_scene.h"
#include "content/track_templates.h"
#include "content/tags.h"
#include "content/tuning.h"
#include "platform/engine/app.h"

namespace duelrun::content {

void install(engine::App& app) {
  declareTags(app);
  app.physics().gravity = {0, -kGravity, 0};
  addTrackTemplates(app);
  app.scenes().add(kEndlessScene, "Endless", buildEndlessScene);
  app.scenes().add(kRunnerTestScene, "RunnerTest", buildRunnerTestScene);
}

}  // namespace duelrun::content
