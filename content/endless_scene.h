// Scene 2, the endless run: the level manager, the camera, the burst maker and the
// run's interface.
#pragma once

namespace duelrun::engine {
class App;
}

namespace duelrun::content {

void buildEndlessScene(engine::App& app);

}  // namespace duelrun::content
