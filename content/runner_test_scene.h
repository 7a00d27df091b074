// A scene with a long floor tagged "Ground" and one runner, spawned the way the endless
// level manager spawns it.
#pragma once

namespace duelrun::engine {
class App;
}

namespace duelrun::content {

void buildRunnerTestScene(engine::App& app);

}  // namespace duelrun::content
