// FriendData: one row of the friends screen. A friend row (tag "FriendBlock") challenges the
// friend and waits 12 seconds for the answer, or deletes the friend after a confirmation; a
// request row (tag "RequestBlock") accepts or declines the request. While the row waits it
// locks the screen's other buttons (tag "SndBtn") and later restores each as it was.
//
// The screen is the row's great-grandparent (row, content, scroll view, screen). The row's
// subscriptions end with it: a rebuild of the lists may destroy it before an answer arrives.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/app.h"

namespace duelrun {

class NetworkManager;
class DynamicScroll_Friends;

class FriendData : public engine::Component {
 public:
  static constexpr int kWaitSeconds = 12;

  engine::Ref<engine::Button> ChallangeBtn, DeleteFriendBtn;
  engine::Ref<engine::Button> Accept_Btn, Decline_Btn;
  DUELRUN_WIDGET_FIELDS(FriendData, ChallangeBtn, DeleteFriendBtn, Accept_Btn, Decline_Btn)
  engine::Ref<engine::GameObject> ConfirmPanel;
  // The other player's back-end id (as ID: the engine's components already have an id()).
  std::string ID;
  std::string ChallangePanel;  // template path
  engine::Ref<NetworkManager> NM;
  int Wait_Count_Down = 0;
  engine::Ref<engine::GameObject> TCP;
  std::vector<int> SecondaryButtons_state_Index;
  std::vector<engine::Ref<engine::GameObject>> SecondaryButtons;

  void SendChallange();
  void AcceptRequest();
  void RemoveRequest();
  void ConfirmDelete();
  void No();
  void Challange_Error_Ok_Function();
  void disableSecondryButtons();
  void EnableSecondryButtons();
  void EnableTabs();

  // ---- notification handlers
  void StartWaiting();
  void Rejected();
  void FriendAcceptedChallange();
  void AcceptResponse();
  void Rearrange();
  void ErrorResponse();

  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  engine::Routine Waitforthefriend();
  void ShowError(const std::string& message);
  void CloseListUsable();
  DynamicScroll_Friends* Screen() const;
  void SetExitUsable(bool usable);
  void UnsubscribeChallenge();
  void UnsubscribeAccount();
  bool FriendRow() const;
  bool RequestRow() const;
};

}  // namespace duelrun
