// The hub's screens inside its panels: character selection, the global rank list, the
// first-visit tutorial, and the share and copy-id notices.
#pragma once

#include <array>

namespace duelrun::engine {
class App;
class GameObject;
}  // namespace duelrun::engine

namespace duelrun {
class MultiplayerUI;
}

namespace duelrun::content {

inline constexpr const char* kRankRowTemplate = "UI/RankRow";
inline constexpr const char* kCopyIdNoticeTemplate = "UI/CopyIdNotice";
inline constexpr const char* kShareNoticeTemplate = "UI/ShareNotice";

void addHubTemplates(engine::App& app);
// `close` is the panel's close button, which also leaves the character screen.
void fillCharacterPanel(engine::App& app, engine::GameObject& panel, MultiplayerUI& hub);
void fillRankingPanel(engine::App& app, engine::GameObject& panel);
// Highlights over the nine areas the tutorial explains, in page order.
void addTutorial(engine::App& app, engine::GameObject& mc, const std::array<engine::GameObject*, 9>& areas);

}  // namespace duelrun::content
