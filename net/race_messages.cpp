// The race message catalogue: NetworkManager's senders, its receivers, and the dispatch of an
// incoming remote call to the receiver of that name once its arguments have the right shape.
#include "net/race_messages.h"

#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <optional>

#include "account/account_manager.h"
#include "net/match_manager.h"
#include "net/match_screens.h"
#include "net/race_hooks.h"

namespace duelrun {

using room::Array;
using room::RpcTarget;

namespace {

// Reads argument `i` as an int, or gives nullopt when it is missing, not a 64-bit integer, or
// outside int's range. The range check comes before the cast because the cast alone would quietly
// change the number: with a 32-bit int, 3000000000 would turn into -1294967296 and pass for a real
// health or view id.
std::optional<int> intArg(const Array& args, size_t i) {
  if (i >= args.size()) return std::nullopt;
  const auto* v = args[i].get_if<std::int64_t>();
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(*v);
}

// The pointer leads into `args` itself, so it must not be kept after the call being dispatched is
// gone. Null means the argument is missing or is not text; an empty string still counts as text.
const std::string* textArg(const Array& args, size_t i) {
  return i < args.size() ? args[i].get_if<std::string>() : nullptr;
}

}  // namespace

// Common exit for the senders below. Outside a room the message is dropped with a debug line and
// not kept for later, so a sender gets no sign that nothing went out.
void NetworkManager::Send(const char* method, Array args, RpcTarget target) {
  room::RoomClient* r = Room();
  if (!r || !r->in_room()) {
    app().log().debug("not in a room: ", method, " not sent");
    return;
  }
  r->rpc(kManagerViewId, method, std::move(args), target);
}

// ---------------------------------------------------------------- senders

void NetworkManager::LCSG() { Send(RaceMessages::kLoadClientSideGame, {}, RpcTarget::Others); }
// The next three calls form the start handshake, in this order: RSTLE makes the master run
// ServerStarter, CCTLE makes the other phone run Client_Starter, and CSTS makes the master run
// ServerGo.
void NetworkManager::RSTLE() { Send(RaceMessages::kRespondServertoLoadEnvironment, {}, RpcTarget::MasterClient); }
void NetworkManager::CCTLE() { Send(RaceMessages::kCallclienttoloadenvironment, {}, RpcTarget::Others); }
void NetworkManager::CSTS() { Send(RaceMessages::kCallservertostart, {}, RpcTarget::MasterClient); }
void NetworkManager::GotHit(int CurrentHealth) { Send(RaceMessages::kGH, {CurrentHealth}, RpcTarget::Others); }
void NetworkManager::VD(int ID) { Send(RaceMessages::kDestroyGO, {ID}, RpcTarget::MasterClient); }
void NetworkManager::UpdateClientSpeed() { Send(RaceMessages::kUCS, {}, RpcTarget::Others); }
// Unlike the calls sent to Others, this one also comes back to the sender, by way of the server.
// The phone that decides the race therefore ends it in FG, like its opponent, and not here.
void NetworkManager::GameFinished(const std::string& Winner) {
  Send(RaceMessages::kFG, {Winner}, RpcTarget::AllBufferedViaServer);
}
void NetworkManager::FruitPicked(const std::string& Player_name, int ViewId) {
  Send(RaceMessages::kFruitPickedRPC, {Player_name, ViewId}, RpcTarget::AllBufferedViaServer);
}

// ---------------------------------------------------------------- receivers

void NetworkManager::Load_CharacterSelection() {
  // Must run before SetState(InWaiting) below: the state is the only sign that this match came
  // from a challenge, and once overwritten the panel would stay up and ChallangeEventConfirmed
  // would not be raised.
  if (state == States::InprivateRoom) {
    if (engine::GameObject* panel = app().findWithTag("Challange_panel")) {
      ChallangeEventConfirmed.raise(*this);
      app().destroy(panel);
    }
  }
  SearchTimer = 0;
  SetState(States::InWaiting);
  FindingMatch = false;
  ReadyPlayers = 0;
  // Has to come before CheckAndSender is started below, or that routine would be stopped together
  // with the old ones.
  stopAllRoutines();
  SubscribeEvents();
  ExchangeProfile();
  // Only the master closes the room, so the pair makes one such request and nobody else can join
  // during the pre-game.
  if (room::RoomClient* r = Room(); r && r->is_master_client()) r->set_room_open(false);
  // Filled before the routine starts, so that it does not begin with what an earlier match left in
  // the timer.
  Timeout_timer = Time_to_live;
  startRoutine(CheckAndSender(), "CheckAndSender");
}

void NetworkManager::LoadGame() { SetState(States::InGame); }

void NetworkManager::LoadClientSideGame() {
  if (MatchScreens* hub = Hub()) hub->ExecuteGame();
}

void NetworkManager::RespondServertoLoadEnvironment() {
  if (RaceLevelHooks* race = RaceLevel()) race->ServerStarter();
}

void NetworkManager::Callclienttoloadenvironment() {
  if (RaceLevelHooks* race = RaceLevel()) race->Client_Starter();
}

// Turns the call's travel time into seconds for ServerGo: sent at 5000 and handled at 5180 gives
// 0.18. The absolute value keeps the lag from going negative when this phone's server clock is
// slightly behind the sender's stamp. Without a room client `now` equals the stamp and the lag is
// 0.
void NetworkManager::Callservertostart(std::int64_t sentServerTimeMs) {
  RaceLevelHooks* race = RaceLevel();
  if (!race) return;
  room::RoomClient* r = Room();
  const std::int64_t now = r ? r->server_time_ms() : sentServerTimeMs;
  race->ServerGo(static_cast<float>(std::llabs(now - sentServerTimeMs)) / 1000.0f);
}

void NetworkManager::GH(int CurrentHealth) {
  if (RaceLevelHooks* race = RaceLevel()) race->LifeUpdate(CurrentHealth, false);
}

// An id with no live view is ignored. The service is told first; if that throws, the local destroy
// is skipped, and the exception is logged here instead of travelling up through Dispatch.
void NetworkManager::DestroyGO(int ID) {
  NetworkView* view = NetworkView::Find(app(), ID);
  if (!view) return;
  try {
    if (room::RoomClient* r = Room()) r->destroy_object(ID);
    app().destroy(&view->gameObject());
  } catch (const std::exception& e) {
    app().log().debug("DestroyGO ", ID, ": ", e.what());
  }
}

void NetworkManager::UCS() {
  if (RaceLevelHooks* race = RaceLevel()) race->UpdateSpeed();
}

void NetworkManager::FG(const std::string& Winner) {
  if (RaceLevelHooks* race = RaceLevel()) race->GameFinished(Winner);
}

void NetworkManager::FruitPickedRPC(const std::string& Player_name, int GO_Viewid) {
  NetworkView* view = NetworkView::Find(app(), GO_Viewid);
  if (!view) return;
  PickupClaim* pickup = view->gameObject().getComponent<PickupClaim>();
  if (!pickup) return;
  const std::string own = VNM ? VNM->Player_Name : std::string();
  // Both phones run this for each claim, in the order they arrive. If A's claim comes before B's,
  // A sees its own name and "MP" and collects the fruit, while B marks it "OP". B's own claim then
  // finds "OP", so B does not collect it as well.
  if (Player_name == own && pickup->PickerName() == "MP")
    pickup->Picked();
  else
    pickup->SetPickerName("OP");
}

// Each keep-alive refills the silence allowance to the value Load_CharacterSelection started it
// with.
void NetworkManager::Reciver() { Timeout_timer = Time_to_live; }

// ---------------------------------------------------------------- dispatch

void NetworkManager::on_remote_call(const room::RemoteCall& call) { Dispatch(call); }

bool NetworkManager::Dispatch(const room::RemoteCall& call) {
  if (call.view_id != kManagerViewId) return false;
  using Receiver = std::function<bool(NetworkManager&, const room::RemoteCall&)>;
  // Adapts a receiver without arguments to the table's signature. It reports success whatever the
  // call carries, so surplus arguments are ignored.
  auto none = [](void (NetworkManager::*f)()) {
    return Receiver([f](NetworkManager& m, const room::RemoteCall&) {
      (m.*f)();
      return true;
    });
  };
  // Built once, on the first dispatch, and then shared. The entries must therefore take the
  // manager as a parameter and not capture `this`, which could be an earlier copy.
  static const std::map<std::string, Receiver, std::less<>> receivers = {
      {RaceMessages::kLoadCharacterSelection, none(&NetworkManager::Load_CharacterSelection)},
      {RaceMessages::kLoadGame, none(&NetworkManager::LoadGame)},
      {RaceMessages::kLoadClientSideGame, none(&NetworkManager::LoadClientSideGame)},
      {RaceMessages::kRespondServertoLoadEnvironment, none(&NetworkManager::RespondServertoLoadEnvironment)},
      {RaceMessages::kCallclienttoloadenvironment, none(&NetworkManager::Callclienttoloadenvironment)},
      {RaceMessages::kCallservertostart,
       [](NetworkManager& m, const room::RemoteCall& c) {
         // The send time is the stamp on the call itself, not an argument, which is why CSTS sends
         // an empty list.
         m.Callservertostart(c.server_time_ms);
         return true;
       }},
      {RaceMessages::kGH,
       [](NetworkManager& m, const room::RemoteCall& c) {
         const auto health = intArg(c.args, 0);
         if (health) m.GH(*health);
         return health.has_value();
       }},
      {RaceMessages::kDestroyGO,
       [](NetworkManager& m, const room::RemoteCall& c) {
         const auto id = intArg(c.args, 0);
         if (id) m.DestroyGO(*id);
         return id.has_value();
       }},
      {RaceMessages::kUCS, none(&NetworkManager::UCS)},
      {RaceMessages::kFG,
       [](NetworkManager& m, const room::RemoteCall& c) {
         const std::string* winner = textArg(c.args, 0);
         if (winner) m.FG(*winner);
         return winner != nullptr;
       }},
      {RaceMessages::kFruitPickedRPC,
       [](NetworkManager& m, const room::RemoteCall& c) {
         const std::string* name = textArg(c.args, 0);
         const auto id = intArg(c.args, 1);
         // Both arguments are checked before the receiver runs, so a claim with a good name but a
         // bad id changes nothing.
         if (name && id) m.FruitPickedRPC(*name, *id);
         return name && id;
       }},
      {RaceMessages::kReciver, none(&NetworkManager::Reciver)},
  };
  const auto it = receivers.find(call.method);
  if (it == receivers.end()) {
    // An unknown name is logged at debug level only, while a known name with unusable arguments
    // gets a warning below.
    app().log().debug("remote call \"", call.method, "\" has no receiver");
    return false;
  }
  if (!it->second(*this, call)) {
    app().log().warning("remote call \"", call.method, "\" dropped: its arguments have the wrong shape");
    return false;
  }
  return true;
}

}  // namespace duelrun
