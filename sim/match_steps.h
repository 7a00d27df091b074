// What the two-phone commands ask of a phone on its way into a match: its match manager,
// whether it waits in the lobby, a press of the hub's Quick Match button, and where it stands
// when it did not get through.
#pragma once

#include <string>

#include "menus/hub.h"
#include "net/match_manager.h"
#include "platform/engine/app.h"
#include "platform/room/room_client.h"

namespace duelrun::sim {

inline NetworkManager* matchManager(engine::App& app) { return NetworkManager::NM(app).get(); }

inline bool inLobby(engine::App& app) {
  NetworkManager* nm = matchManager(app);
  return nm && nm->state == NetworkManager::States::InLobby;
}

inline bool pressQuickMatch(engine::App& app) {
  MultiplayerUI* hub = app.findObjectOfType<MultiplayerUI>();
  return hub && hub->Quickmatch_btn && hub->Quickmatch_btn->press();
}

// "scene 1, match manager Connecting, room client ConnectingToMaster": for the message on
// stderr when a phone did not get where its command needed it.
inline std::string standing(engine::App& app) {
  std::string text = "scene " + std::to_string(app.scenes().active());
  if (NetworkManager* nm = matchManager(app)) text += std::string(", match manager ") + NetworkManager::StateName(nm->state);
  if (auto* room = app.services().get<room::RoomClient>())
    text += ", room client " + std::string(room::client_state_name(room->state()));
  return text;
}

}  // namespace duelrun::sim
