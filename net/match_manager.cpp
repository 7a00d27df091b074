/*
 * Drives the phone's room client through lobby, quick match, pre-game and reconnection. Requests
 * go out from the public methods and timed routines; their answers come back through the on_
 * callbacks, which move `state` and tell the hub what to show. `state` is shared by all these
 * paths: InprivateRoom makes the room callbacks treat a room as a challenge, and Disconnected
 * silences the loss handling. Starting or stopping a search and losing the opponent call
 * stopAllRoutines, so a routine that must survive has to be started after that call.
 */
#include "net/match_manager.h"

#include <cstdlib>

#include "account/account_manager.h"
#include "account/connectivity_probes.h"
#include "account/error_messages.h"
#include "account/vibration.h"
#include "game/scene_index.h"
#include "net/match_screens.h"
#include "net/match_service_settings.h"
#include "net/race_hooks.h"
#include "net/race_messages.h"
#include "platform/backend/backend_client.h"

namespace duelrun {

using engine::Routine;
using engine::WaitForSeconds;
using room::ClientState;
using room::PeerState;

namespace {

// The probe of a lost connection: a HEAD request with a 4-second time-out.
constexpr double kProbeSeconds = 4;

// What the match manager writes on the hub's find-match text, besides the search time.
constexpr const char* kWaitingForConfirmation = "Waiting for Confirmation";
constexpr const char* kLoading = "Loading";

}  // namespace

// ---------------------------------------------------------------- creation

void NetworkManager::awake() {
  VNM = gameObject().parent() ? gameObject().parent()->getComponent<Vemi_Net_Manager>() : nullptr;
  // Chat is later looked up as child 0, so the template is instantiated only while there are no
  // children.
  if (gameObject().children().empty() && !ChatOBJ.empty())
    app().instantiate(ChatOBJ, {}, engine::Quat::identity(), &gameObject());
  auto& instance = NM(app());
  // A second copy finds another instance here, destroys its object and returns before registering,
  // so it neither listens to the room nor starts a connection.
  const bool first = !instance || instance.get() == this;
  if (first)
    instance = this;
  else
    app().destroy(&gameObject());
  app().dontDestroyOnLoad(&gameObject());
  if (!first) return;

  NPV = getComponent<NetworkView>();
  if (!NPV) NPV = &gameObject().addComponent<NetworkView>();
  NPV->ViewId = kManagerViewId;
  registered_ = true;
  if (room::RoomClient* r = Room()) r->add_listener(this);
  app().scenes().onUnloaded(*this, [this](int index) { Unsub(index); });

  // Has to precede NetworkInit, which may already set InLobby when the client is in the lobby;
  // setting Connecting afterwards would overwrite that.
  SetState(States::Connecting);
  ResetInfo();
  GameFinishedOnce = false;
  NetworkInit();
}

void NetworkManager::onDestroy() {
  // A duplicate never set registered_, so its destruction leaves the live copy's listener alone.
  if (!registered_) return;
  if (room::RoomClient* r = Room()) r->remove_listener(this);
  registered_ = false;
}

room::RoomClient* NetworkManager::Room() const { return app().services().get<room::RoomClient>(); }

bool NetworkManager::InHub() const { return app().scenes().active() == kHubScene; }
bool NetworkManager::InRace() const { return app().scenes().active() == kRaceScene; }

void NetworkManager::SetState(States s) {
  // Only changes are recorded: InLobby set twice in a row gives one entry, while InLobby,
  // FindingMatch, InLobby gives three.
  if (stateHistory_.empty() || stateHistory_.back() != s) stateHistory_.push_back(s);
  state = s;
}

const char* NetworkManager::StateName(States s) {
  switch (s) {
    case States::InLobby: return "InLobby";
    case States::InWaiting: return "InWaiting";
    case States::InprivateRoom: return "InprivateRoom";
    case States::InGame: return "InGame";
    case States::FindingMatch: return "FindingMatch";
    case States::Reconnect: return "Reconnect";
    case States::Connecting: return "Connecting";
    case States::Disconnected: return "Disconnected";
  }
  return "?";
}

MatchScreens* NetworkManager::Hub() {
  // The cached hub is used while it exists. Otherwise the tag search refills MUI, through a
  // cross-cast because MatchScreens is not itself a Component; when no hub is found, MUI becomes
  // null and so does the result.
  if (auto* screens = dynamic_cast<MatchScreens*>(MUI.get())) return screens;
  auto* screens = app().findComponentWithTag<MatchScreens>("PNMUI");
  MUI = dynamic_cast<engine::Component*>(screens);
  return screens;
}

RaceLevelHooks* NetworkManager::RaceLevel() const { return app().findComponentWithTag<RaceLevelHooks>("MGLM"); }

void NetworkManager::ResetInfo() {
  ReadyPlayers = 0;
  SearchTimer = 0;
  OtherPlayerID.clear();
  OtherPlayerName.clear();
  // "000" stands until a character event arrives; ClearGameData empties this field instead and
  // leaves the search timer and flag as they are.
  OtherSelectedCharacter = "000";
  FindingMatch = false;
}

void NetworkManager::ClearGameData() {
  OtherPlayerID.clear();
  OtherPlayerName.clear();
  OtherSelectedCharacter.clear();
  ReadyPlayers = 0;
}

std::string NetworkManager::TimeConversion(int sec) {
  // Whole minutes and seconds of the hour, each at least two digits, signs kept.
  auto d2 = [](int v) {
    const std::string digits = std::to_string(std::abs(v));
    return (v < 0 ? "-" : "") + (digits.size() < 2 ? "0" + digits : digits);
  };
  // Hours are dropped: 3675 seconds is 61 minutes and 15 seconds, shown as "01:15". Each part
  // keeps its own sign, so -65 gives "-01:-05".
  return d2((sec / 60) % 60) + ":" + d2(sec % 60);
}

// ---------------------------------------------------------------- connection

void NetworkManager::NetworkInit() {
  GameFinishedOnce = false;
  room::RoomClient* r = Room();
  if (app().device().reachability == engine::Reachability::NotReachable) {
    if (VNM) VNM->OpenErrorConsole(ErrorMessages::kNoServerConnection);
    return;
  }
  if (!r) {
    app().log().error("match manager: this phone has no room client");
    return;
  }
  if (r->is_connected_and_ready()) {
    // An existing connection needs work only in the hub: either the lobby is already joined and
    // the loading screen can go, or joining it lets on_joined_lobby finish the job.
    if (!InHub()) return;
    if (r->in_lobby()) {
      UnsubscribeEvents();
      if (VNM) VNM->DestroyLoadingFunx();
      SetState(States::InLobby);
    } else {
      r->join_lobby();
    }
    return;
  }
  // A connection attempt or a join is still under way; calling connect again would start a second
  // one over it.
  if (r->state() == ClientState::ConnectingToMaster || r->state() == ClientState::Joining ||
      r->peer_state() == PeerState::Connecting) {
    app().log().debug("match manager: already connecting");
    return;
  }
  const auto* settings = app().services().get<MatchServiceSettings>();
  const MatchServiceSettings fallback;
  auto* backend = app().services().get<backend::BackendClient>();
  // Time-out, rates and nickname are set before connect so that they are in place when the
  // connection begins. Missing settings fall back to the defaults, a missing backend to an empty
  // ticket.
  r->set_disconnect_timeout(5000);
  r->set_send_rate(25);
  r->set_serialization_rate(20);
  if (VNM) r->set_nickname(VNM->Player_Name);
  r->connect((settings ? *settings : fallback).room, backend ? backend->session_ticket() : std::string());
}

void NetworkManager::Unsub(int buildIndex) {
  room::RoomClient* r = Room();
  // buildIndex is the scene being left, not the one entered: leaving the hub sets a 20-second
  // time-out, leaving the race a 3-second one.
  if (buildIndex == kBootScene) UnsubscribeEvents();
  if (buildIndex == kHubScene && r && r->is_connected()) r->set_disconnect_timeout(20000);
  if (buildIndex == kRaceScene && r && r->is_connected()) r->set_disconnect_timeout(3000);
}

void NetworkManager::ChangeTimout(int Milli_Seconds) {
  // A call made while the client is not ready is dropped, not remembered, and NetworkInit sets
  // 5000 again before it connects.
  if (room::RoomClient* r = Room(); r && r->is_connected_and_ready()) r->set_disconnect_timeout(Milli_Seconds);
}

void NetworkManager::_DisConnect_() {
  UnsubscribeEvents();
  if (room::RoomClient* r = Room()) r->disconnect();
  ReadyPlayers = 0;
  // on_disconnected reads this state as a wanted disconnect and then starts neither probe nor
  // reconnection.
  SetState(States::Disconnected);
  if (engine::GameObject* child = gameObject().child(0))
    if (auto* chat = child->getComponent<ChatChild>()) chat->CloseChat();
}

void NetworkManager::SubscribeEvents() { eventsSubscribed_ = true; }
void NetworkManager::UnsubscribeEvents() { eventsSubscribed_ = false; }

// ---------------------------------------------------------------- lobby

void NetworkManager::on_connected_to_master() {
  if (room::RoomClient* r = Room()) r->join_lobby();
}

void NetworkManager::on_joined_lobby() {
  UnsubscribeEvents();
  // Also ends a challenge: once InprivateRoom is replaced, the next created room counts as a quick
  // match. This happens outside the hub too, where the screen work below is skipped.
  SetState(States::InLobby);
  if (!InHub()) return;
  startRoutine(FinishLoading(), "FinishLoading");
  if (MatchScreens* hub = Hub()) hub->CTS();
}

Routine NetworkManager::FinishLoading() {
  co_await WaitForSeconds(2);
  // Tested after the wait, since the account manager may have gone during the two seconds.
  if (VNM) VNM->DestroyLoadingFunx();
}

// ---------------------------------------------------------------- quick match

void NetworkManager::QuickMatchMaking() {
  room::RoomClient* r = Room();
  app().log().debug("quick match: state ", StateName(state), ", client ",
                    r ? room::client_state_name(r->state()) : std::string_view("none"));
  ClearGameData();
  // Ends an earlier search, timer or pending reconnection, and must come before the routines
  // started below or it would stop those as well.
  stopAllRoutines();
  if (!r) {
    FailQuickMatch();
    return;
  }
  if (r->is_connected_and_ready()) {
    if (r->in_lobby()) {
      startRoutine(ConnectAndFindMatch(), "ConnectAndFindMatch");
      return;
    }
    // Connected but not in the lobby, so no search can start now; the room is left and the panel
    // closes, and the player has to ask again.
    if (r->in_room()) r->leave_room();
    FailQuickMatch();
    return;
  }
  if (r->peer_state() == PeerState::Disconnecting) {
    // The panel stays open: a reconnect ends in the lobby, which closes it.
    engine::Ref<NetworkManager> self(this);
    // The answer comes later, when this component may be gone; the lambda therefore holds a
    // reference and tests it before use.
    ProbeThen([self](bool online) {
      if (!self) return;
      if (online)
        self->startRoutine(self->Xeconnect(), "Xeconnect");
      else if (self->VNM)
        self->VNM->OpenErrorConsole(ErrorMessages::kRoomConnectionLost);
    });
    return;
  }
  FailQuickMatch();
}

void NetworkManager::FailQuickMatch() {
  if (MatchScreens* hub = Hub()) hub->FailedQuickMatch();
}

Routine NetworkManager::ConnectAndFindMatch() {
  for (;;) {
    // Fetched anew on each pass because the client may change during the wait. The loop has no
    // limit of its own: it ends with the join request or when the routine is stopped.
    room::RoomClient* r = Room();
    if (r && r->peer_state() == PeerState::Connected) {
      r->join_random_room();
      co_return;
    }
    app().log().debug("Waiting for client to be fully Connected..");
    co_await WaitForSeconds(0.2);
  }
}

std::string NetworkManager::RoomName() {
  const int number = app().random().range(0, 9999);
  // The player id keeps two phones that draw the same number apart: 42 and id "A7" give "42A7".
  // Without an account manager the name is the number alone.
  return std::to_string(number) + (VNM ? VNM->MyPlayerId : std::string());
}

void NetworkManager::CreateQuickMatchRoom() {
  room::RoomOptions options;
  // Visible, so that another phone's random join can find it; the limit of two matches the count
  // on_joined_room waits for.
  options.visible = true;
  options.max_players = 2;
  options.publish_user_ids = true;
  options.player_ttl_ms = 1000;
  if (room::RoomClient* r = Room()) r->create_room(RoomName(), std::move(options));
}

void NetworkManager::on_join_random_failed(room::ErrorCode, const std::string&) {
  // No open room was found, so this phone opens its own and waits there for an opponent.
  if (MatchScreens* hub = Hub()) hub->SetFindingText(kWaitingForConfirmation);
  CreateQuickMatchRoom();
}

void NetworkManager::on_created_room() {
  // A challenge room takes its own path and never starts the search clock.
  if (state == States::InprivateRoom) return ChallengeRoomCreated();
  if (auto& live = NM(app())) live->GameFinishedOnce = false;
  // Set before the timer routine starts, because that routine ends as soon as it finds the flag
  // false.
  FindingMatch = true;
  SearchTimer = 0;
  SetState(States::FindingMatch);
  startRoutine(FindMatchTimerFunx(), "FindMatchTimerFunx");
  if (MatchScreens* hub = Hub()) hub->MakeStopFindingUsable();
}

Routine NetworkManager::FindMatchTimerFunx() {
  for (;;) {
    co_await WaitForSeconds(1);
    // Tested after the wait, so a search stopped meanwhile writes no further time. The first text
    // shown is "00:01".
    if (!FindingMatch) co_return;
    SearchTimer += 1;
    if (MatchScreens* hub = Hub()) hub->SetFindingText(TimeConversion(SearchTimer));
  }
}

void NetworkManager::on_create_room_failed(room::ErrorCode, const std::string&) { StopFinding(); }

void NetworkManager::on_join_room_failed(room::ErrorCode, const std::string&) {
  // The rejoin after a lost connection found the race's room gone (its service died with it): the
  // race cannot go on, so the player hears of it as of any race lost with its connection.
  if (InRace() && RaceLevel() && !GameFinishedOnce) {
    if (VNM) VNM->OpenErrorConsole(ErrorMessages::kRoomConnectionLost);
    return;
  }
  // A failed join in the hub is either a challenge whose room is gone or a quick match; only the
  // latter falls back to opening a room.
  if (!InHub()) return;
  if (state == States::InprivateRoom) {
    ChallengeRoomGone();
    return;
  }
  if (MatchScreens* hub = Hub()) hub->SetFindingText(kWaitingForConfirmation);
  CreateQuickMatchRoom();
}

int NetworkManager::PlayersInRoom() const {
  room::RoomClient* r = Room();
  const room::RoomSnapshot* snapshot = r ? r->room() : nullptr;
  if (!snapshot) return 0;
  int active = 0;
  for (const auto& p : snapshot->players)
    if (!p.inactive) ++active;
  return active;
}

void NetworkManager::on_joined_room() {
  GameFinishedOnce = false;
  const bool challenge = state == States::InprivateRoom;
  MatchScreens* hub = Hub();
  if (!challenge && hub) hub->MakeStopFindingUsable();
  // The phone that completes the pair sends the message to All, itself included, so both open the
  // character selection. A phone alone in its room sends nothing and waits.
  if (PlayersInRoom() == 2) {
    Send(RaceMessages::kLoadCharacterSelection, {}, room::RpcTarget::All);
    if (!challenge && hub) hub->SetFindingText(kLoading);
  }
}

void NetworkManager::StopFinding() {
  // Stops more than the search timer: keep-alive, probes and reconnections started on this
  // component end too. The room is left last, and on_left_room then clears the opponent's data.
  stopAllRoutines();
  FindingMatch = false;
  SearchTimer = 0;
  if (MatchScreens* hub = Hub()) hub->CTS();
  if (room::RoomClient* r = Room(); r && r->is_connected() && r->in_room()) r->leave_room();
}

void NetworkManager::LeaveLobbyFunx() {
  if (room::RoomClient* r = Room(); r && r->in_room()) r->leave_room();
}

void NetworkManager::on_left_room() { ClearGameData(); }

void NetworkManager::on_player_left(const room::Player&, bool) {
  // Only a departure during InWaiting stops the search here; during the pre-game and the race a
  // silent opponent is noticed by CheckAndSender.
  if (InHub() && state == States::InWaiting)
    if (MatchScreens* hub = Hub()) hub->CFM();
}

// ---------------------------------------------------------------- pre-game

void NetworkManager::ExchangeProfile() {
  room::RoomClient* r = Room();
  if (!r) return;
  room::Array content;
  // NetworkEventRecived reads these by position: name, id, rank. The rank travels as text, since a
  // third item that is not a string makes the receiver drop the whole event.
  content.emplace_back(VNM ? VNM->Player_Name : std::string());
  content.emplace_back(VNM ? VNM->MyPlayerId : std::string());
  content.emplace_back(std::to_string(VNM ? VNM->PR : 0));
  r->raise_event(ExchangeProfileCode, room::Value(std::move(content)), room::EventReceivers::Others);
}

void NetworkManager::ExchangeCharactersInfo() {
  // The receiver accepts only "1" to "5"; any other stored number is dropped there.
  SelectedCharacter = std::to_string(app().prefs().getInt("Selected_Character"));
  room::RoomClient* r = Room();
  if (!r) return;
  room::Array content;
  content.emplace_back(SelectedCharacter);
  r->raise_event(ExchangeCharacterCode, room::Value(std::move(content)), room::EventReceivers::Others);
}

void NetworkManager::on_event(const room::CustomEvent& event) {
  if (eventsSubscribed_) NetworkEventRecived(event);
}

bool NetworkManager::NetworkEventRecived(const room::CustomEvent& event) {
  if (event.code != ExchangeProfileCode && event.code != ExchangeCharacterCode) return false;
  const auto* items = event.content.get_if<room::Array>();
  // Gives null for content that is no array, for a missing item and for an item that is not a
  // string, so one null test covers all three.
  auto text = [&](size_t i) { return items && i < items->size() ? (*items)[i].get_if<std::string>() : nullptr; };
  if (event.code == ExchangeProfileCode) {
    const std::string* name = text(0);
    const std::string* id = text(1);
    // The rank is optional: two strings are accepted and leave OtherPR unchanged, but a third item
    // of another type rejects the event.
    const bool rankPresent = items && items->size() > 2;
    const std::string* rank = text(2);
    if (!name || !id || (rankPresent && !rank)) {
      app().log().warning("match manager: malformed profile event dropped");
      return false;
    }
    OtherPlayerName = *name;
    OtherPlayerID = *id;
    if (rank) {
      OtherPR = *rank;
      app().log().debug("opponent rank: ", OtherPR);
    }
    if (MatchScreens* hub = Hub()) hub->LoadCharacterSelection();
    return true;
  }
  const std::string* character = text(0);
  // Exactly one character from '1' to '5': "3" passes, while "", "0" and "12" are dropped.
  if (!character || character->size() != 1 || (*character)[0] < '1' || (*character)[0] > '5') {
    app().log().warning("match manager: malformed character event dropped");
    return false;
  }
  OtherSelectedCharacter = *character;
  if (MatchScreens* hub = Hub()) hub->OtherCharacterLoad(*character);
  return true;
}

void NetworkManager::LG() {
  room::RoomClient* r = Room();
  // Only the master client starts the game, so the two phones cannot both give the order, and only
  // while both players are active.
  if (!r || !r->is_master_client() || PlayersInRoom() != 2) return;
  Send(RaceMessages::kLoadGame, {}, room::RpcTarget::Others);
  SetState(States::InGame);
  if (MatchScreens* hub = Hub()) hub->ExecuteGame();
}

// ---------------------------------------------------------------- keep-alive and losses

Routine NetworkManager::CheckAndSender() {
  for (;;) {
    co_await WaitForSeconds(DBM);
    // Timeout_timer must be refilled from outside this loop and start above 0.25. From 3, the
    // twelfth step reaches 0 and the opponent counts as lost after eleven sends.
    Timeout_timer -= DBM;
    if (Timeout_timer <= 0) {
      PlayerLost();
      co_return;
    }
    Send(RaceMessages::kReciver, {}, room::RpcTarget::Others);
  }
}

void NetworkManager::LeaveAliveSession() {
  // Stops the routine by name, so it must have been started as "CheckAndSender"; other routines
  // keep running.
  stopRoutine("CheckAndSender");
  ChangeTimout(30000);
}

void NetworkManager::ProbeThen(std::function<void(bool)> then) {
  startRoutine(ConnectivityProbes::CheckInternetConnection(app(), std::move(then), kProbeSeconds));
}

void NetworkManager::PlayerLost() {
  // Has to come before ProbeThen, whose routine it would otherwise stop.
  stopAllRoutines();
  Vibration::Vibrate(app(), 150);
  room::RoomClient* r = Room();
  // If this phone itself is out of the room, the silence says nothing about the opponent;
  // on_disconnected deals with a lost connection.
  if (!r || !r->is_connected() || !r->in_room()) return;
  if (InHub()) {
    r->leave_room();
    MatchScreens* hub = Hub();
    if (hub) hub->Return_From_Character_Selection();
    OtherPlayerID.clear();
    OtherPlayerName.clear();
    ReadyPlayers = 0;
    if (hub) hub->StopHubRoutines();
    return;
  }
  if (InRace() && RaceLevel()) {
    engine::Ref<NetworkManager> self(this);
    // The probe decides whose connection failed: if this phone is online, the opponent dropped out
    // and this player wins; if not, the player sees the connection error.
    ProbeThen([self](bool online) {
      if (!self) return;
      if (online)
        self->GameFinished(self->VNM ? self->VNM->MyPlayerId : std::string());
      else if (self->VNM)
        self->VNM->OpenErrorConsole(ErrorMessages::kRoomConnectionLost);
    });
  }
}

void NetworkManager::on_disconnected(room::DisconnectCause cause) {
  app().log().debug("room service disconnected: ", room::disconnect_cause_name(cause));
  if (state == States::Disconnected) return;  // asked for by _DisConnect_
  if (!VNM) return;
  // During a restart the loss is only reported; no reconnection is tried.
  if (VNM->CleanReset) {
    VNM->OpenErrorConsole(ErrorMessages::kLostDuringRestart);
    return;
  }
  engine::Ref<NetworkManager> self(this);
  ProbeThen([self](bool online) {
    if (!self) return;
    if (online)
      self->startRoutine(self->Xeconnect(), "Xeconnect");
    else if (self->VNM)
      self->VNM->OpenErrorConsole(ErrorMessages::kRoomConnectionLost, Vemi_Net_Manager::ErrorTypes::Connection);
  });
}

Routine NetworkManager::Xeconnect() {
  for (;;) {
    room::RoomClient* r = Room();
    if (!r) co_return;
    // Reconnecting waits until the old connection is fully closed, checked every 0.2 seconds.
    if (r->peer_state() == PeerState::Disconnected) break;
    app().log().debug("Waiting for client to be fully disconnected..");
    co_await WaitForSeconds(0.2);
  }
  app().log().debug("Client is disconnected!");
  // Needs no null test: nothing is awaited between the loop's check and this line.
  room::RoomClient* r = Room();
  if (InRace() && !GameFinishedOnce) {
    // In an unfinished race the old room is tried first, plain reconnection second. If the room
    // turns out to be gone, on_join_room_failed tells the player.
    if (r->reconnect_and_rejoin())
      app().log().debug("Successful reconnected and joined!");
    else if (r->reconnect())
      app().log().debug("Successful reconnected!");
    co_return;
  }
  if (r->reconnect()) {
    app().log().debug("Successful reconnected!");
    startRoutine(StateFix(), "StateFix");
  }
}

Routine NetworkManager::StateFix() {
  for (;;) {
    room::RoomClient* r = Room();
    if (!r) co_return;
    // A successful reconnect call only starts the connection, so the state waits, frame by frame,
    // for the lobby. If on_joined_lobby has set InLobby already, SetState adds no second history
    // entry.
    if (r->in_lobby()) break;
    co_await engine::NextFrame();
  }
  SetState(States::InLobby);
}

// ---------------------------------------------------------------- friend presence

void NetworkManager::UpdateFriendList(const std::vector<std::string>& Frndlst) {
  // The answer arrives later in on_friend_list_updated.
  if (room::RoomClient* r = Room()) r->find_friends(Frndlst);
}

void NetworkManager::on_friend_list_updated(const std::vector<room::FriendInfo>& friends) {
  std::vector<std::string> online;
  for (const auto& f : friends)
    if (f.online) {
      app().log().debug("friend online: ", f.user_id);
      online.push_back(f.user_id);
    }
  // An empty list is passed on too, which tells the screen that no friend is online.
  if (auto* screen = app().findComponentWithTag<FriendListScreen>("Friends_List")) screen->UpdateFriendListMain(online);
}

}  // namespace duelrun
