// What the match manager and the friends rows ask of the hub (MultiplayerUI implements it),
// and what the match manager asks of the friends screen. Neither sees the menus themselves,
// only these calls.
#pragma once

#include <string>
#include <vector>

namespace duelrun {

class MatchScreens {
 public:
  virtual ~MatchScreens() = default;
  // Find-match and pre-game panels closed, hub buttons usable.
  virtual void CTS() = 0;
  // A quick match could not start: the find-match panel closes.
  virtual void FailedQuickMatch() = 0;
  // The stop handler: "Stop Finding", then the match manager's StopFinding.
  virtual void CFM() = 0;
  // The opponent's profile arrived: the pre-game panel opens.
  virtual void LoadCharacterSelection() = 0;
  // The opponent's character arrived.
  virtual void OtherCharacterLoad(const std::string& CN) = 0;
  // Pre-game over: ending sound and the race scene.
  virtual void ExecuteGame() = 0;
  // The opponent was lost on the pre-game.
  virtual void Return_From_Character_Selection() = 0;
  virtual void SetFindingText(const std::string& text) = 0;
  virtual void MakeStopFindingUsable() = 0;
  // Stops every timed routine of the hub.
  virtual void StopHubRoutines() = 0;
  // 1 makes the hub buttons usable, 0 locks them.
  virtual void ButtonsController(int Btn_State) = 0;
  // The hub buttons are marked usable.
  virtual bool ButtonsActivated() const = 0;
  virtual void SetPlayWithFriendUsable(bool usable) = 0;
  // The friends screen's close button becomes usable again.
  virtual void MakeCloseFriendListUsable() = 0;
  // Template path of the incoming-challenge dialog.
  virtual std::string IncomingChallengeTemplate() const = 0;
};

// The friends screen (tag "Friends_List"): which of the player's friends are online.
class FriendListScreen {
 public:
  virtual ~FriendListScreen() = default;
  virtual void UpdateFriendListMain(const std::vector<std::string>& onlineIds) = 0;
  // The two tabs.
  virtual void DoActiveFriendList() = 0;
  virtual void DoActiveRequestPanel() = 0;
};

// The chat component on the match manager's first child.
class ChatChild {
 public:
  virtual ~ChatChild() = default;
  virtual void CloseChat() = 0;
  // Private message "0001" to OPID: join RoomName to race MyName.
  virtual void SendChallange(const std::string& MyName, const std::string& RoomName, const std::string& OPID) = 0;
  // Private message "0002" to OPID: refused or busy.
  virtual void RejectInvite(const std::string& OPID) = 0;
  // Private messages can be sent now.
  virtual bool CanChat() const = 0;
};

}  // namespace duelrun
