/*
 * Fills an App in one pass: tags and gravity first, then the templates, then five scenes, each
 * registered under an index with a name and a builder. The builders are handed over as functions
 * and not called here.
 */
#include "content/content.h"

#include "content/account_panels.h"
#include "content/boot_scene.h"
#include "content/endless_scene.h"
#include "content/friends_screen.h"
#include "content/hub_screens.h"
#include "content/hub_scene.h"
#include "content/race_scene.h"
#include "content/race_templates.h"
#include "content/runner_test_scene.h"
#include "content/track_templates.h"
#include "content/tags.h"
#include "content/tuning.h"
#include "game/scene_index.h"
#include "platform/engine/app.h"

namespace duelrun::content {

void install(engine::App& app) {
  declareTags(app);
  // Gravity acts along negative y, so a positive kGravity pulls downwards.
  app.physics().gravity = {0, -kGravity, 0};
  addTrackTemplates(app);
  addRaceTemplates(app);
  addHubTemplates(app);
  addFriendsTemplates(app);
  addAccountPanels(app);
  app.scenes().add(kBootScene, "Boot", buildBootScene);
  app.scenes().add(kHubScene, "Hub", buildHubScene);
  app.scenes().add(kEndlessScene, "Endless", buildEndlessScene);
  app.scenes().add(kRaceScene, "Race", buildRaceScene);
  app.scenes().add(kRunnerTestScene, "RunnerTest", buildRunnerTestScene);
}

}  // namespace duelrun::content
