// The parts of RoomClient that every implementation shares: listeners and the state helpers.
#include "platform/room/room_client.h"

namespace duelrun::room {

// Turns connection states into names for display, keeps the listener list and answers two
// questions about readiness from the virtual state(). Listeners are keyed by their pointer, which
// is stored without ownership, so a listener must be removed before it is destroyed.
std::string_view client_state_name(ClientState state) {
  switch (state) {
    case ClientState::PeerCreated: return "PeerCreated";
    case ClientState::ConnectingToMaster: return "ConnectingToMaster";
    case ClientState::ConnectedToMaster: return "ConnectedToMaster";
    case ClientState::JoiningLobby: return "JoiningLobby";
    case ClientState::InLobby: return "InLobby";
    case ClientState::Joining: return "Joining";
    case ClientState::Joined: return "Joined";
    case ClientState::Leaving: return "Leaving";
    case ClientState::Disconnecting: return "Disconnecting";
    case ClientState::Disconnected: return "Disconnected";
  }
  return "Unknown";
}

void RoomClient::add_listener(RoomListener* listener) {
  // Adding the same listener twice leaves one subscription, so it hears each callback once.
  if (!listeners_.subscribed(listener))
    listeners_.subscribe(listener, [listener](const std::function<void(RoomListener&)>& call) { call(*listener); });
}

void RoomClient::remove_listener(RoomListener* listener) { listeners_.unsubscribe(listener); }

bool RoomClient::is_connected() const {
  const auto s = state();
  // JoiningLobby, Joining, Leaving and Disconnecting count as connected here, though
  // is_connected_and_ready() is false in them.
  return s != ClientState::PeerCreated && s != ClientState::Disconnected && s != ClientState::ConnectingToMaster;
}

bool RoomClient::is_connected_and_ready() const {
  const auto s = state();
  return s == ClientState::ConnectedToMaster || s == ClientState::InLobby || s == ClientState::Joined;
}

}  // namespace duelrun::room
