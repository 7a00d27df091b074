// The backend's HTTP/JSON wire format, shared by the daemon's routes and the HTTP client.
// Requests are POST /backend/v1/<call> with a JSON body; answers are {"result": ...} or {"error": ...}.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "protocol/backend/backend_error.h"
#include "protocol/backend/backend_types.h"
#include "protocol/host_port.h"

namespace duelrun::backend {

namespace wire {
// The back-end's HTTP port when an address names none.
inline constexpr int kDefaultPort = 17840;
inline constexpr std::string_view kPathPrefix = "/backend/v1/";
inline constexpr std::string_view kHealthPath = "/health";
// The session ticket travels as "Authorization: Bearer <ticket>".
inline constexpr std::string_view kTicketScheme = "Bearer ";

inline constexpr std::string_view kLogin = "login_with_device_id";
inline constexpr std::string_view kGetPlayerProfile = "get_player_profile";
inline constexpr std::string_view kUpdateDisplayName = "update_display_name";
inline constexpr std::string_view kGetAccountByDisplayName = "get_account_by_display_name";
inline constexpr std::string_view kGetUserData = "get_user_data";
inline constexpr std::string_view kGetInventory = "get_inventory";
inline constexpr std::string_view kGetStatistics = "get_statistics";
inline constexpr std::string_view kGetLeaderboard = "get_leaderboard";
inline constexpr std::string_view kGetLeaderboardAroundPlayer = "get_leaderboard_around_player";
inline constexpr std::string_view kGetFriendsList = "get_friends_list";
inline constexpr std::string_view kExecuteFunction = "execute_function";
inline constexpr std::string_view kGetLobbyServices = "get_lobby_services";
}  // namespace wire

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(LoginResult, player_id, session_ticket, newly_created)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(PlayerProfile, player_id, display_name)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(LeaderboardEntry, player_id, display_name, position, value)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(FriendEntry, friend_id, display_name, tags)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(FunctionResult, function_name, result)
// The WebSocket endpoints are written only when there are some, and read when present, so that
// phones and back-ends from before them still understand each other.
void to_json(nlohmann::json& out, const LobbyServices& services);
void from_json(const nlohmann::json& in, LobbyServices& services);

// JSON text of an answer. Text from the caller can be echoed in messages, and invalid UTF-8 in
// it must not make encoding throw, so such bytes are replaced.
std::string wire_text(const nlohmann::json& body);

nlohmann::json error_to_wire(const BackendError& error);
// The error an answer body carries, or nothing if the body is not an error answer.
std::optional<BackendError> error_from_wire(const nlohmann::json& body);

// A service address as the lobby-services answer writes it: "host:port", with an IPv6 host in
// brackets ("[::1]:17841"), read with the one host:port parser.
using ::duelrun::HostPort;
using ::duelrun::host_port_text;
// The address `text` names, or nothing unless it has a host and a port from 1 to 65535.
inline std::optional<HostPort> parse_host_port(std::string_view text) {
  return read_host_port(text, AddressUse::Connect).address;
}

// The HTTP status for each kind, and the kind a bare status stands for (when a proxy or a
// crashed handler answered without our error body).
int http_status_for(ErrorKind kind);
ErrorKind error_kind_for_status(int status);

}  // namespace duelrun::backend
