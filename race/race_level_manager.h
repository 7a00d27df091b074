// MultiplayerGameLevelManger (tag "MGLM"): runs the two-player race on each phone. The same
// component on both phones; what it does depends on whether the room service reports this
// phone as master client at the moment of each decision (never stored).
//
// race_level_manager.cpp: scene opening, the start handshake, spawning, names, score and
// pace, score sync, health rows, the friend button. race_track.cpp: the track the master
// lays for both phones. race_finish.cpp: the finish, the report and the result panels.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "net/race_hooks.h"
#include "platform/engine/app.h"
#include "protocol/room/race_calls.h"

namespace duelrun {

class NetworkManager;
class Vemi_Net_Manager;
class Advert_Handler;

class MultiplayerGameLevelManger : public engine::Component, public RaceLevelHooks {
 public:
  static constexpr float kLaneXMaster = -2.66f;
  static constexpr float kLaneXOther = 2.66f;
  static constexpr float kSpawnY = 0.2f;
  static constexpr float kSpawnZ = room::race_calls::kRunnerSpawnZ;

  // ---- the race (scene opening, handshake, runners, score, pace)
  std::vector<std::string> PLayers;
  std::vector<std::string> Tiles;
  bool Started = false;
  bool Multiplayer = true;
  engine::Ref<engine::GameObject> MP;
  engine::Ref<engine::GameObject> OP;
  engine::Ref<engine::GameObject> MyPlayer;
  engine::Ref<NetworkManager> NM;
  engine::Ref<Vemi_Net_Manager> VNM;
  float RunSpeed = 0.8f;
  float SlideSpeed = 1.0f;
  float BonasRunningSpeed = 0;
  int BonasScore = 0;
  int ScoreVar = 0;
  engine::Ref<engine::Text> MyScore;
  engine::Ref<engine::Text> MyUIName, OtherUIName;
  engine::Ref<engine::GameObject> Pre_Start_Screen;
  engine::Ref<engine::GameObject> RaceBar_;
  engine::Ref<Advert_Handler> AdFront;

  // ---- the track
  static constexpr float TilesDisplacement = 30;
  float NextPointForSpawnTile = 0;
  float NextCheckPoint = 0;
  std::vector<engine::Ref<engine::GameObject>> LoopPath;
  bool Activate_Tiles_Algo = false;

  // ---- the finish
  std::string WinnerTabTemplate, LoserTabtemplate, AdandonTabtemplate;  // template paths
  engine::Ref<engine::GameObject> FinishTabs;
  float DurationofTabsAnimation = 0.3f;
  bool TabsShowed = false;
  engine::Ref<engine::GameObject> BGIMG;
  engine::Ref<engine::GameObject> Game_Finished_Panel, WinPanel, LosePanel, AbandonPanel;
  engine::Ref<engine::Text> WinMsg, LoseMsg, WinningCoins;
  engine::Ref<engine::Button> Win_Get_btn, Lost_Ok_btn, Abandon_return_btn;
  std::string WinOne = "Wishing you the best of luck it\u2019s your time to shine!";
  std::string WinTwo = "Victory is in having done your best. If you\u2019ve done your best, you\u2019ve won";
  std::string WinThree = "A champion is someone who gets up when he can\u2019t.";
  std::string WinFour = "Warmest congratulations on your achievement.";
  std::string LoseOne = "Success is not for those who run fast, but for those who keep running and always on the move";
  std::string LoseTwo = "Let the sun go down on you when you fails you learns from the errors and moves on";
  std::string LoseThree = "Winning cannot become your habit unless defeats have torn you apart";
  engine::ClipRef CoinsSFX, Close;
  std::string RoomName;
  std::string Otherid;
  int PreviousCoins = 0;
  int previousScore = 0;
  int OtherScore = 0;

  // ---- health rows and the friend button
  std::array<engine::Ref<engine::Image>, 3> Health, OtherHealth;
  engine::Ref<engine::Button> AddFriendRandomPlayer;
  DUELRUN_WIDGET_FIELDS(MultiplayerGameLevelManger, MyScore, MyUIName, OtherUIName, WinMsg, LoseMsg, WinningCoins,
      Win_Get_btn, Lost_Ok_btn, Abandon_return_btn, Health, OtherHealth, AddFriendRandomPlayer)

  // Which finish this phone showed ("win", "lose", "abandon"; empty while racing) and
  // whether it sent its report: for the harness and the tests.
  const std::string& FinishShown() const { return finishShown_; }
  bool Reported() const { return reported_; }

  // ---- operations
  void ServerStarter() override;
  void ServerInit();
  void Client_Starter() override;
  void ClientInit();
  void Client_Go();
  void ServerGo(float SendTime) override;
  void SpawnSelectedPlayer();
  void UpdateSpeed() override;
  void AdjustSpeed();
  void ScoreGenrator();
  void SFX_Funx(const engine::ClipRef& Xclip);
  void LifeUpdate(int CurrentHealth, bool Mine) override;

  void StartingTilesSpawnner(int TileNum);
  void TileMainFunx();

  void GameFinished(const std::string& Winner) override;
  engine::Routine TabsDuration();
  engine::Routine CinematicEnding(std::string Winner);
  void WinnerResult();
  void LoserResult();
  void Win_Return();
  void Lose_And_Abandon_Return();

  void Add_Random_Player();
  void Already_Added_Player();
  void Unknown_Player_Confirmed();
  void FriendAddResponse();

  engine::Routine CallClienttoLoadLevel();
  engine::Routine CallServertoLoadEnvironment();
  engine::Routine CallClienttoLoadEnvironment();
  engine::Routine SetNamesServer();
  engine::Routine SetNamesClient();
  engine::Routine DestroyPrestart();
  engine::Routine ScoreSync_Engine();

  void awake() override;
  void fixedUpdate() override;
  void onDisable() override;

 private:
  bool IsMaster() const;
  engine::GameObject* OwnRunner() const;
  void SetNames(bool master);
  void ShowNames();
  void LeaveRoom();
  void FriendSetUp();
  void watchFriendState();
  void stopWatchingFriendState();
  void StartRunner(engine::GameObject* runner);
  int ShownScore() const;

  std::string finishShown_;
  bool reported_ = false;
};

}  // namespace duelrun
