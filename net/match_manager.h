// NetworkManager: the match manager (tag "PNM"), the phone's only client of the room service.
// It connects, keeps the phone in the lobby, finds a quick-match opponent, runs the pre-game
// exchange (events 0 and 1), hands the pair over to the race scene and carries the remote
// calls both phones send each other on view 1 (race_messages.cpp).
//
// One live copy per phone (NM), kept across loads as the account manager's child. It finds
// the hub, the race level manager and the friends screen at the moment of use; each of them
// may be missing, and then the call that needed it does nothing.
//
// Nothing the other phone sends is trusted: an event or remote call whose content does not
// have the expected shape is dropped before any field changes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "net/network_view.h"
#include "platform/engine/app.h"
#include "platform/engine/signal.h"
#include "platform/room/room_client.h"
#include "protocol/room/race_calls.h"

namespace duelrun {

class Vemi_Net_Manager;
class MatchScreens;
class RaceLevelHooks;
class ChatChild;

class NetworkManager : public engine::Component, public room::RoomListener {
 public:
  enum class States { InLobby = 0, InWaiting = 1, InprivateRoom = 2, InGame = 3, FindingMatch = 4, Reconnect = 5,
                      Connecting = 6, Disconnected = 7 };
  // Raised with the manager as a friend challenge moves on.
  using Signal = engine::Signal<NetworkManager&>;

  static constexpr float Time_to_live = room::race_calls::kKeepAliveSilenceMs / 1000.0f;
  static constexpr float DBM = room::race_calls::kKeepAlivePeriodMs / 1000.0f;
  static constexpr std::uint8_t ExchangeProfileCode = 0;
  static constexpr std::uint8_t ExchangeCharacterCode = 1;
  static constexpr room::ViewId kManagerViewId = room::race_calls::kViewId;

  // The one live match manager of this App.
  static engine::Ref<NetworkManager>& NM(engine::App& app) { return app.classWide<NetworkManager>(); }

  int SearchTimer = 0;
  engine::Ref<NetworkView> NPV;
  std::string SelectedCharacter;
  std::string OtherPlayerName;
  std::string OtherPlayerID;
  std::string OtherSelectedCharacter;
  std::string OtherPR;
  int ReadyPlayers = 0;
  engine::Ref<engine::Component> MUI;  // the hub; a MatchScreens
  States state = States::Connecting;
  bool GameFinishedOnce = false;
  bool FindingMatch = false;
  engine::Ref<Vemi_Net_Manager> VNM;
  std::string ChatOBJ;  // template path of the chat child
  Signal ChallangeEvent, ChallangeEventConfirmed, Rejected;
  std::string LastChallangerPID;
  float Timeout_timer = 0;
  // Template path of the challenge panel (tag "Challange_panel"), for the accepting phone's
  // message when the challenger's room is gone.
  std::string ChallangePanel;

  // ---- connection and matchmaking
  void NetworkInit();
  void QuickMatchMaking();
  void StopFinding();
  void ExchangeProfile();
  void ExchangeCharactersInfo();
  void ClearGameData();
  void ResetInfo();
  void LeaveAliveSession();
  void ChangeTimout(int Milli_Seconds);
  void UpdateFriendList(const std::vector<std::string>& Frndlst);
  void _DisConnect_();
  void LeaveLobbyFunx();
  void PlayerLost();
  // Stops and restarts the reconnection routine "Xeconnect" (connection_watch.cpp).
  void StartReconnect();
  static std::string TimeConversion(int sec);

  // ---- friend challenges (friend_challenges.cpp)
  void InitChallangeEnvironment(const std::string& FriendCode);
  void AcceptChallange(const std::string& RoomName);
  void DeclineChallange(const std::string& id);
  void Decline_Or_Busy();
  // The chat component on the first child; null when it is missing.
  ChatChild* Chat() const;

  // ---- senders of the race messages
  void LG();
  void LCSG();
  void RSTLE();
  void CCTLE();
  void CSTS();
  void GotHit(int CurrentHealth);
  void VD(int ID);
  void UpdateClientSpeed();
  void GameFinished(const std::string& Winner);
  void FruitPicked(const std::string& Player_name, int ViewId);

  // ---- receivers of the race messages (the call's name, letter for letter)
  void Load_CharacterSelection();
  void LoadGame();
  void LoadClientSideGame();
  void RespondServertoLoadEnvironment();
  void Callclienttoloadenvironment();
  void Callservertostart(std::int64_t sentServerTimeMs);
  void GH(int CurrentHealth);
  void DestroyGO(int ID);
  void UCS();
  void FG(const std::string& Winner);
  void FruitPickedRPC(const std::string& Player_name, int GO_Viewid);
  void Reciver();

  // Runs the receiver a remote call names, after checking its arguments; false when the call
  // was dropped (another view, an unknown name, or arguments of the wrong shape).
  bool Dispatch(const room::RemoteCall& call);
  // Handles a custom event; false when it was ignored or rejected as malformed.
  bool NetworkEventRecived(const room::CustomEvent& event);

  // Every value `state` took, in order (the harness prints it).
  const std::vector<States>& StateHistory() const { return stateHistory_; }
  static const char* StateName(States s);
  bool EventsSubscribed() const { return eventsSubscribed_; }

  // The hub, found again by its tag once the one in MUI is gone.
  MatchScreens* Hub();
  RaceLevelHooks* RaceLevel() const;

  void awake() override;
  void onDestroy() override;

  // ---- room service callbacks
  void on_connected_to_master() override;
  void on_joined_lobby() override;
  void on_join_random_failed(room::ErrorCode code, const std::string& message) override;
  void on_create_room_failed(room::ErrorCode code, const std::string& message) override;
  void on_join_room_failed(room::ErrorCode code, const std::string& message) override;
  void on_created_room() override;
  void on_joined_room() override;
  void on_left_room() override;
  void on_player_left(const room::Player& player, bool inactive) override;
  void on_disconnected(room::DisconnectCause cause) override;
  void on_friend_list_updated(const std::vector<room::FriendInfo>& friends) override;
  void on_remote_call(const room::RemoteCall& call) override;
  void on_event(const room::CustomEvent& event) override;

 private:
  room::RoomClient* Room() const;
  bool InHub() const;
  bool InRace() const;
  void SetState(States s);
  void SubscribeEvents();
  void UnsubscribeEvents();
  void CreateQuickMatchRoom();
  std::string RoomName();
  int PlayersInRoom() const;
  void Send(const char* method, room::Array args, room::RpcTarget target);
  void FailQuickMatch();
  void Unsub(int buildIndex);
  void ProbeThen(std::function<void(bool)> then);
  void ChallengeRoomCreated();
  void ChallengeRoomGone();

  engine::Routine ConnectAndFindMatch();
  engine::Routine FindMatchTimerFunx();
  engine::Routine FinishLoading();
  engine::Routine CheckAndSender();
  engine::Routine Xeconnect();
  engine::Routine StateFix();

  std::vector<States> stateHistory_;
  bool eventsSubscribed_ = false;
  bool registered_ = false;  // the live copy: listens to the room and the scenes
};

}  // namespace duelrun
