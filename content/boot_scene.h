// Scene 0, boot and login: the account manager and the main canvas "MC" with the
// touch-to-start text.
#pragma once

namespace duelrun::engine {
class App;
}

namespace duelrun::content {

inline constexpr int kBootScene = 0;

void buildBootScene(engine::App& app);

}  // namespace duelrun::content
