// Scene 1, the main menu hub: its canvas "MC" and the hub object tagged "PNMUI".
#pragma once

namespace duelrun::engine {
class App;
}

namespace duelrun::content {

inline constexpr int kHubScene = 1;

void buildHubScene(engine::App& app);

}  // namespace duelrun::content
