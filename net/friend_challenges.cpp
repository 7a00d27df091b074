// The match manager's side of a friend challenge: the private room for the two players, the
// "0001" that names it, and the answers. From the pre-game on a challenge is a quick match.
#include "account/account_manager.h"
#include "net/challenger_waiting_block.h"
#include "net/match_manager.h"
#include "net/match_screens.h"

namespace duelrun {

namespace {

constexpr std::int32_t kChallengeTtlMs = 2000;

}  // namespace

ChatChild* NetworkManager::Chat() const {
  engine::GameObject* child = gameObject().child(0);
  if (!child || child->destroyPending()) return nullptr;
  for (const auto& c : child->components())
    if (auto* chat = dynamic_cast<ChatChild*>(c.get()); chat && !c->destroyPending()) return chat;
  return nullptr;
}

void NetworkManager::InitChallangeEnvironment(const std::string& FriendCode) {
  room::RoomClient* r = Room();
  if (!r || !r->in_lobby()) {
    Decline_Or_Busy();
    return;
  }
  room::RoomOptions options;
  options.visible = true;
  options.max_players = 2;
  options.publish_user_ids = true;
  options.player_ttl_ms = kChallengeTtlMs;
  options.expected_users = {FriendCode, VNM ? VNM->MyPlayerId : std::string()};
  LastChallangerPID = FriendCode;
  SetState(States::InprivateRoom);
  r->create_room(RoomName(), std::move(options));
}

void NetworkManager::ChallengeRoomCreated() {
  GameFinishedOnce = false;
  ChatChild* chat = Chat();
  if (!chat) {
    app().log().debug("Component not Found");
    if (VNM) VNM->CleanRestart();
    return;
  }
  room::RoomClient* r = Room();
  const room::RoomSnapshot* snapshot = r ? r->room() : nullptr;
  chat->SendChallange(VNM ? VNM->Player_Name : std::string(), snapshot ? snapshot->name : std::string(),
                      LastChallangerPID);
  ChallangeEvent.raise(*this);
}

void NetworkManager::AcceptChallange(const std::string& RoomName) {
  SetState(States::InprivateRoom);
  if (room::RoomClient* r = Room()) r->join_room(RoomName);
}

void NetworkManager::DeclineChallange(const std::string& id) {
  if (ChatChild* chat = Chat()) chat->RejectInvite(id);
}

void NetworkManager::Decline_Or_Busy() {
  Rejected.raise(*this);
  LeaveLobbyFunx();
}

// The accepting phone's join found no room (the challenger gave up or left): back to the
// usable hub with the refusal, rather than a fresh room that nobody is going to join.
void NetworkManager::ChallengeRoomGone() {
  StopFinding();
  if (room::RoomClient* r = Room(); r && r->in_lobby()) SetState(States::InLobby);
  engine::GameObject* mc = app().findWithTag("MC");
  engine::GameObject* panel =
      ChallangePanel.empty() ? nullptr : app().instantiate(ChallangePanel, {}, engine::Quat::identity(), mc);
  // After the panel: its waiting block locks the hub, which is meant for the challenger only.
  if (MatchScreens* hub = Hub()) hub->ButtonsController(1);
  if (!panel) return;
  engine::Ref<engine::GameObject> shown(panel);
  ShowChallengePanelError(*panel, ChallengePanelTexts::kRefused, [shown] {
    if (shown) shown->app().destroy(shown.get());
  });
}

}  // namespace duelrun
