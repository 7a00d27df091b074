/*
 * Carries friend challenges over private chat messages and keeps the chat connection up. start()
 * finds the match manager on the parent object, registers as listener, connects, and starts a
 * watch that keeps the play-with-friend button in step with the connection. An incoming message is
 * checked for shape first, then its first item decides whether it opens a dialog, gets a busy
 * answer or counts as a refusal. A lost connection leads to an internet check, and from there to a
 * reconnect or an error box.
 */
#include "net/friend_chat.h"

#include "account/account_manager.h"
#include "account/connectivity_probes.h"
#include "account/error_messages.h"
#include "game/scene_index.h"
#include "net/challenge_dialog.h"
#include "net/match_manager.h"
#include "net/match_service_settings.h"
#include "platform/backend/backend_client.h"

namespace duelrun {

namespace {

constexpr double kProbeSeconds = 4;

// The items of a message that is an array of strings; null for anything else.
bool allText(const chat::Value& message, std::vector<std::string>& out) {
  const auto* items = message.get_if<room::Array>();
  if (!items || items->empty()) return false;
  for (const auto& item : *items) {
    const auto* text = item.get_if<std::string>();
    if (!text) return false;
    out.push_back(*text);
  }
  return true;
}

}  // namespace

void _Chat_::start() {
  if (gameObject().parent()) NM = gameObject().parent()->getComponent<NetworkManager>();
  VemiChatClient = app().services().get<chat::ChatClient>();
  listen(true);
  Xonnect();
  startRoutine(PlaywithFriend(), "PlaywithFriend");
}

// The flag makes repeated calls harmless: start() and Xonnect both ask to listen, yet the listener
// is added once and each message is handled once.
void _Chat_::listen(bool on) {
  if (!VemiChatClient || listening_ == on) return;
  if (on)
    VemiChatClient->add_listener(this);
  else
    VemiChatClient->remove_listener(this);
  listening_ = on;
}

std::string _Chat_::OwnId() const {
  const auto& vnm = Vemi_Net_Manager::VNM(app());
  return vnm ? vnm->MyPlayerId : std::string();
}

void _Chat_::Xonnect() {
  const auto& vnm = Vemi_Net_Manager::VNM(app());
  const std::string version = vnm ? vnm->_AppVersion_ : std::string("V_1.0");
  if (!VemiChatClient) VemiChatClient = app().services().get<chat::ChatClient>();
  if (!VemiChatClient) {
    app().log().error("chat: this phone has no chat client");
    return;
  }
  // Registered before connecting, so that the connected callback cannot come while nobody is
  // listening.
  listen(true);
  const auto s = VemiChatClient->state();
  // A connection that is up or on its way is left alone, which lets Xonnect be called again at any
  // time.
  if (s == chat::ChatState::ConnectingToFrontEnd || s == chat::ChatState::ConnectedToFrontEnd) return;
  const auto* settings = app().services().get<MatchServiceSettings>();
  const MatchServiceSettings fallback;
  auto* backend = app().services().get<backend::BackendClient>();
  VemiChatClient->connect((settings ? *settings : fallback).chatAppId, version,
                          backend ? backend->session_ticket() : std::string());
}

// The order of the items is the message format: code, challenger's name, room name, receiver's id.
// The receiving side reads them by index and drops a challenge with fewer than four.
void _Chat_::SendChallange(const std::string& MyName, const std::string& RoomName, const std::string& OPID) {
  if (!VemiChatClient) return;
  room::Array message{room::Value(std::string(ChallangeCode)), room::Value(MyName), room::Value(RoomName),
                      room::Value(OPID)};
  VemiChatClient->send_private_message(OPID, room::Value(std::move(message)));
}

void _Chat_::RejectInvite(const std::string& OPID) {
  if (!VemiChatClient) return;
  room::Array message{room::Value(std::string(ChallangeRejectCode))};
  VemiChatClient->send_private_message(OPID, room::Value(std::move(message)));
}

void _Chat_::CloseChat() {
  stopAllRoutines();
  if (VemiChatClient) VemiChatClient->disconnect();
}

bool _Chat_::CanChat() const { return VemiChatClient && VemiChatClient->can_chat(); }

void _Chat_::onDisable() { CloseChat(); }

// The listener stays through onDisable and goes only here, since the client holds a pointer to
// this object that must not outlive it.
void _Chat_::onDestroy() { listen(false); }

void _Chat_::on_connected() {
  if (VemiChatClient) VemiChatClient->set_disconnect_timeout(kChatDisconnectTimeoutMs);
  auto* r = app().services().get<room::RoomClient>();
  const auto& vnm = Vemi_Net_Manager::VNM(app());
  // The loading screen goes only when both connections are ready; if the room client is not yet in
  // the lobby, this callback leaves the screen up.
  if (r && r->is_connected() && r->in_lobby() && vnm) vnm->DestroyLoadingFunx();
}

void _Chat_::on_disconnected(chat::DisconnectCause cause) {
  app().log().debug("chat disconnected: ", static_cast<int>(cause));
  // Without this return, closing the chat on purpose would start the check below and connect
  // again.
  if (cause == chat::DisconnectCause::DisconnectByClientLogic) return;  // asked for by CloseChat
  // The probe answers later, so the callback tests this reference before touching an object that
  // may be gone.
  engine::Ref<_Chat_> self(this);
  startRoutine(ConnectivityProbes::CheckInternetConnection(
                   app(),
                   [self](bool online) {
                     if (!self) return;
                     if (online) {
                       self->Xonnect();
                       return;
                     }
                     if (const auto& vnm = Vemi_Net_Manager::VNM(self->app()))
                       vnm->OpenErrorConsole(ErrorMessages::kChatConnectionLost, Vemi_Net_Manager::ErrorTypes::Connection);
                   },
                   kProbeSeconds));
}

void _Chat_::on_private_message(const std::string& sender, const chat::Value& message, const std::string& channel) {
  OnPrivateMessage(sender, message, channel);
}

// Handles one message and returns what became of it, so the result can be told apart without
// looking at the screen; on_private_message ignores it.
_Chat_::Received _Chat_::OnPrivateMessage(const std::string& sender, const chat::Value& message,
                                         const std::string& /*channelName*/) {
  if (sender.empty() || sender == OwnId()) return Received::Dropped;
  std::vector<std::string> items;
  if (!allText(message, items)) {
    app().log().warning("chat: malformed private message dropped");
    return Received::Dropped;
  }
  if (items[0] == ChallangeCode) {
    if (items.size() < 4) {
      app().log().warning("chat: short challenge dropped");
      return Received::Dropped;
    }
    NetworkManager* nm = NM.get();
    // A challenge can be taken only in the hub with the match manager idle in the lobby. In a race
    // or during a search the challenger gets the refusal at once instead of waiting for a timeout.
    if (app().scenes().active() != kHubScene || !nm || nm->state != NetworkManager::States::InLobby) {
      RejectInvite(sender);
      return Received::AnsweredBusy;
    }
    MatchScreens* hub = app().findComponentWithTag<MatchScreens>("PNMUI");
    engine::GameObject* mc = app().findWithTag("MC");
    const std::string dialogTemplate = hub ? hub->IncomingChallengeTemplate() : std::string();
    engine::GameObject* dialog =
        dialogTemplate.empty() ? nullptr : app().instantiate(dialogTemplate, {}, engine::Quat::identity(), mc);
    auto* box = dialog ? dialog->getComponent<ChallangeTimeout>() : nullptr;
    if (!box) {
      app().log().error("chat: no incoming-challenge dialog to show");
      return Received::Dropped;
    }
    box->Name = items[1];
    box->RoomName = items[2];
    // The answer goes back to the sender reported by the chat client; the id in the fourth item is
    // the receiver's own.
    box->OPID = sender;
    return Received::Dialog;
  }
  if (items[0] == ChallangeRejectCode) {
    // Raises the manager's Rejected event and leaves the room made for the challenge.
    if (NM) NM->Decline_Or_Busy();
    return Received::Refusal;
  }
  return Received::Dropped;
}

// Looks again every kWatchSeconds for as long as the chat object runs its routines; outside the
// hub it just waits for the next round.
engine::Routine _Chat_::PlaywithFriend() {
  for (;;) {
    co_await engine::WaitForSeconds(kWatchSeconds);
    if (app().scenes().active() != kHubScene) continue;
    MatchScreens* hub = app().findComponentWithTag<MatchScreens>("PNMUI");
    if (!hub) continue;
    // Losing chat disables the button at once, but regaining it enables the button only while the
    // hub's buttons are active. Otherwise the watch would unlock one button under an open search
    // or dialog.
    if (!CanChat())
      hub->SetPlayWithFriendUsable(false);
    else if (hub->ButtonsActivated())
      hub->SetPlayWithFriendUsable(true);
  }
}

}  // namespace duelrun
