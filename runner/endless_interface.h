// IngameUIManager: the endless run's interface (tag "IGUI"): the running score, pause
// and settings, and at the end the score report, the reward panel with its stars and
// the end panel.
#pragma once

#include <functional>

#include "platform/engine/app.h"

namespace duelrun {

class Vemi_Net_Manager;

class IngameUIManager : public engine::Component {
 public:
  engine::Ref<engine::Text> Score;
  engine::Ref<engine::GameObject> PauseMenu, SettingMenu;
  engine::Ref<engine::Button> PauseBtn, SettingBtn, SettingExit_Btn;
  engine::Ref<engine::Slider> MasterVol, SfxVol;
  DUELRUN_WIDGET_FIELDS(IngameUIManager, Score, PauseBtn, SettingBtn, SettingExit_Btn, MasterVol, SfxVol)
  engine::Ref<engine::GameObject> RewardPanel;
  engine::Ref<engine::GameObject> Stars;  // carries the animation integer "Stars"
  engine::Ref<engine::GameObject> GameOverEndlesspanel;
  engine::ClipRef Click, Close, CoinsSFX;
  int PreviousCoins = 0;
  engine::Ref<Vemi_Net_Manager> VNManager;
  // Runs after the hub starts loading from the pause menu. The scene sets it: the match
  // networking, which this folder does not know, counts a match left this way as finished.
  std::function<void()> LeftForHub;

  // Stars for the coins earned: 101 and more 3, 51 to 100 2, 1 to 50 1, none below.
  static int StarsFor(int earned);

  void Pause();
  void Resume();
  void SettingTurnON();
  void ExitSetting();
  void ChangeMV(float X);
  void ChangeSFXV(float X);
  void Restart();
  void ExitToMainMenu();
  void RewardOK();
  void GameOver();
  void GetReward(Vemi_Net_Manager& sender);
  engine::Routine RewardDelay();
  void UISFX(const engine::ClipRef& Xclip);
  // The level manager's score text.
  void ShowScore(const std::string& value);

  void start() override;
  void update() override;
  void onDisable() override;

 private:
  void setSwipes(bool on);
};

}  // namespace duelrun
