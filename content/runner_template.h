// The runner template of each character: body, capsule, animator, audio, swipe
// detector, runner controller and the ground sensor child.
#pragma once

namespace duelrun::engine {
class App;
class GameObject;
}  // namespace duelrun::engine

namespace duelrun::content {

// Builds a runner of character 1..5 at the origin, not yet started by a level
// manager (Executed clear).
engine::GameObject& buildRunner(engine::App& app, int character);

}  // namespace duelrun::content
