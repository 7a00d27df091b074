// The runner template of each character: body, capsule, animator, audio, swipe
// detector, runner controller and the ground sensor child.
#pragma once

namespace duelrun::engine {
class App;
class GameObject;
}  // namespace duelrun::engine

namespace duelrun {
class RunnerCore;
}

namespace duelrun::content {

// Builds a runner of character 1..5 at the origin, not yet started by a level
// manager (Executed clear).
engine::GameObject& buildRunner(engine::App& app, int character);
// The same runner without its controller (the race adds its own).
engine::GameObject& buildRunnerFrame(engine::App& app, int character);
// The scene's values for a runner controller: speeds, state, sounds, hit burst.
void tuneRunner(RunnerCore& runner);

}  // namespace duelrun::content
