// Scene 0, boot and login: the account manager, the logo movie, the ad front and the
// main canvas "MC" with the touch-to-start screen.
#pragma once

namespace duelrun::engine {
class App;
}

namespace duelrun::content {

void buildBootScene(engine::App& app);

}  // namespace duelrun::content
