// What the two-phone commands ask of a phone on its way into a match: its match manager,
// whether it waits in the lobby, and a press of the hub's Quick Match button.
#pragma once

#include "menus/hub.h"
#include "net/match_manager.h"
#include "platform/engine/app.h"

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

}  // namespace duelrun::sim
