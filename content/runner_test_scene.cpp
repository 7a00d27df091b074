/*
 * Puts one runner of character 1 on a single long floor, already started, so that running works
 * without a level manager.
 */
#include "content/runner_test_scene.h"

#include "content/runner_template.h"
#include "content/tuning.h"
#include "platform/engine/app.h"
#include "platform/engine/shape.h"
#include "runner/runner_controller.h"

namespace duelrun::content {

void buildRunnerTestScene(engine::App& app) {
  engine::GameObject& floor = app.createObject("Floor");
  floor.setTag("Ground");
  // With a height of 1 the floor's top lies at y = 0, where the runner starts; a length of 2040
  // around z = 1000 covers -20 to 2020.
  floor.transform().localPosition = {0, -0.5f, 1000};
  auto& box = floor.addComponent<engine::BoxCollider>();
  box.size = {9, 1, 2040};
  auto& shape = floor.addComponent<engine::Shape>();
  shape.size = box.size;
  shape.colour = {0.45f, 0.42f, 0.38f, 1};

  engine::GameObject& runner = buildRunner(app, 1);
  runner.transform().localPosition = {0, 0, kSpawnZ};
  auto* tpc = runner.getComponent<TPC>();
  // buildRunner leaves Executed clear, so it is set by hand here and on the animator below,
  // keeping the two in agreement.
  tpc->Executed = true;
  tpc->Lane = 1;
  runner.getComponent<engine::Animator>()->setBool("Executed", true);
}

}  // namespace duelrun::content
