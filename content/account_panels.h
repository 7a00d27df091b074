// The account manager's panels and objects as templates: the loading panel, both error
// console forms, the new-account panel, the update prompt, the name editor, the high-score
// block and the match manager's object. Each keeps the children the game looks up by
// position or name; everything else about them is looks and may grow.
#pragma once

namespace duelrun::engine {
class App;
}

namespace duelrun::content {

inline constexpr const char* kLoadingPanel = "UI/LoadingPanel";
inline constexpr const char* kUniversalErrorPanel = "UI/UniversalErrorPanel";
inline constexpr const char* kInternetConnectionPanel = "UI/InternetConnectionPanel";
inline constexpr const char* kCreatingNewUserPanel = "UI/CreatingNewUserPanel";
inline constexpr const char* kClientExpireUI = "UI/ClientExpireUI";
inline constexpr const char* kInputNamePanel = "UI/InputNamePanel";
inline constexpr const char* kHighScoreBlock = "UI/HighScoreBlock";
inline constexpr const char* kMatchManagerObject = "Managers/PNM";
inline constexpr const char* kChatObject = "Managers/Chat";

void addAccountPanels(engine::App& app);

}  // namespace duelrun::content
