// GM holds the game mode across scene loads (first copy wins); MMUI is the level-select
// menu; Highscore_Init is the new-high-score popup that the account manager raises.
#pragma once

#include <string>

#include "account/high_score_display.h"
#include "platform/engine/app.h"

namespace duelrun {

// A forward declaration is enough here because MMUI only keeps a Ref to the account manager and
// takes it by reference in UpdateData.
class Vemi_Net_Manager;

class GM : public engine::Component {
 public:
  std::string GameMode = "Null";  // "Null", "EndlessMode" or "LevelMode"
  int levelnumber = 0;
  int SelectedChracter = 0;

  void awake() override;
  // Mode and level go back to their defaults here, after awake has run; SelectedChracter is left
  // alone, so a chosen character survives this reset.
  void start() override {
    GameMode = "Null";
    levelnumber = 0;
  }
};

class MMUI : public engine::Component {
 public:
  engine::Ref<engine::Button> Setting;
  engine::Ref<engine::GameObject> SettingPanel, LevelPanel;
  engine::Ref<engine::Button> LevelLeftBtn, LevelRightBtn;
  engine::Ref<engine::Text> LevelNum;
  engine::Ref<engine::Button> RankingBtn;
  engine::Ref<engine::GameObject> RankingPanel;
  engine::Ref<engine::Text> HighscoreValue, Coins, PlayerName;
  engine::Ref<engine::Slider> MasterVol, SfxVol;
  // The list names the buttons, texts and sliders; the three panels, being plain GameObjects, stay
  // out of it.
  DUELRUN_WIDGET_FIELDS(MMUI, Setting, LevelLeftBtn, LevelRightBtn, LevelNum, RankingBtn, HighscoreValue, Coins,
      PlayerName, MasterVol, SfxVol)
  engine::ClipRef Click, Changelevel, ChangelevelError, PlaySFX;
  engine::Ref<Vemi_Net_Manager> VNManager;

  void UpdateData(Vemi_Net_Manager& sender);
  void Clicksfxplay();
  void UISFX(const engine::ClipRef& Xclip);
  void SettingTurnON();
  void ExitSetting();
  void EndlessMode();
  void LevelMode();
  void ExitLevelMode();
  void LevelPlay();
  void LeftBtn();
  void RightBtn();
  void ChangeMV(float X);
  void ChangeSFXV(float X);
  void RankingPanelTurnOn();
  void CloseRankingPanel();
  void LoadMultiplayer();
  void CharacterSelection();

  void start() override;
  void onDisable() override;

 private:
  GM* mode() const;
  int shownLevel() const;
  void showLevel(int level);
};

// It takes its number through the HighScoreDisplay interface, so whoever raises the popup can fill
// it without knowing this class.
class Highscore_Init : public engine::Component, public HighScoreDisplay {
 public:
  engine::Ref<engine::Text> HSV;
  DUELRUN_WIDGET_FIELDS(Highscore_Init, HSV)
  void UpdateHighScore(int value) override;
  void DestroySelf();
  // The popup's animation ends by removing it.
  void onAnimationEvent(std::string_view event) override {
    // The name must match the animation event's text exactly; any other event is ignored and the
    // popup stays.
    if (event == "DestroySelf") DestroySelf();
  }
};

}  // namespace duelrun
