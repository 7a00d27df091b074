// The settings a backend core runs with: its signing secret, what it publishes, where it reports.
// Made by whoever hosts the core (the daemon, the embedded default, a test).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/backend/backend_types.h"
#include "protocol/client_version.h"
#include "server/tickets/session_tickets.h"

namespace duelrun::backend {

// Where the lobby's room and chat services are for a player; nothing when none can take players.
using LobbyServicesLocator = std::function<std::optional<LobbyServices>(std::string_view player_id)>;

struct BackendSettings {
  // Raw secret for session tickets, at least 32 bytes. Never logged, never sent.
  std::string ticket_key;
  // What "CurrentVersion" publishes; clients older than this show the update prompt.
  std::string current_version{kClientVersion};
  std::chrono::milliseconds ticket_lifetime = kTicketLifetime;
  // Diagnostics for the operator (storage failures). Receives no tickets, keys or device ids.
  std::function<void(std::string_view)> log;
  // Asked at every get_lobby_services call, from any thread. Empty: there are none.
  LobbyServicesLocator lobby_services;
  // Called for each successful cloud function call made with the event flag set.
  std::function<void(std::string_view player_id, std::string_view function_name)> on_function_event;
  // Called for each race report that did not count, with the refusal's short code
  // (cloud_functions.h), so that an operator sees cheating.
  std::function<void(std::string_view player_id, std::string_view reason_code)> on_race_not_counted;
};

}  // namespace duelrun::backend
