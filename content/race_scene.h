// Scene 3, the race: the race level manager with its interface (score, names, health rows,
// stamina, progress bar, friend button, pre-start screen, finish panels), the race camera
// and the bridge to the room service's networked objects.
#pragma once

namespace duelrun::engine {
class App;
}

namespace duelrun::content {

void buildRaceScene(engine::App& app);

}  // namespace duelrun::content
