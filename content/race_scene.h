// Scene 3, the race. Until the race level manager arrives it holds only the hand-over: the
// master's race scene calls the other phone in, so that both phones reach the race.
#pragma once

namespace duelrun::engine {
class App;
}

namespace duelrun::content {

inline constexpr int kRaceScene = 3;

void buildRaceScene(engine::App& app);

}  // namespace duelrun::content
