// Scene 1, the main menu hub: its canvas "MC" and the hub object tagged "PNMUI".
#pragma once

namespace duelrun::engine {
class App;
}

namespace duelrun::content {

void buildHubScene(engine::App& app);

}  // namespace duelrun::content
