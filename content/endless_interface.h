// The endless run's interface: the canvas tagged "MC" with the score, the pause and
// settings buttons, the stamina bar and the pause, settings, reward and end panels,
// and the object tagged "IGUI" that drives them.
#pragma once

namespace duelrun::engine {
class App;
}

namespace duelrun::content {

void buildEndlessInterface(engine::App& app);

}  // namespace duelrun::content
