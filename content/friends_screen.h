// The friends screen inside the play-with-friend panel, its two row templates, the
// challenger's waiting panel and the incoming-challenge dialog.
#pragma once

namespace duelrun {
class MultiplayerUI;
}

namespace duelrun::engine {
class App;
class GameObject;
}  // namespace duelrun::engine

namespace duelrun::content {

inline constexpr const char* kFriendRowTemplate = "Friends/FriendBlock";
inline constexpr const char* kRequestRowTemplate = "Friends/RequestBlock";
inline constexpr const char* kChallengePanelTemplate = "Friends/Challange_panel";
inline constexpr const char* kIncomingChallengeTemplate = "Friends/CRP";

void addFriendsTemplates(engine::App& app);
// Fills the play-with-friend panel with the friends screen (tag "Friends_List").
void fillFriendsPanel(engine::App& app, engine::GameObject& panel, MultiplayerUI& hub);

}  // namespace duelrun::content
