// The hub's find-match and pre-game panels, wired to the hub's quick-match half.
#pragma once

namespace duelrun {
class MultiplayerUI;
}
namespace duelrun::engine {
class App;
class GameObject;
}  // namespace duelrun::engine

namespace duelrun::content {

void addQuickMatchPanels(engine::App& app, engine::GameObject& mc, MultiplayerUI& hub);

}  // namespace duelrun::content
