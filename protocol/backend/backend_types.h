// The data the backend hands out: login replies, profiles, leaderboards, friends, function results.
// Plain values, identical for the in-process and the HTTP transport.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace duelrun::backend {

struct LoginResult {
  std::string player_id;       // 16 lowercase hex digits
  std::string session_ticket;  // opaque; present it on every other call
  bool newly_created = false;
};

// Also the answer of a lookup by display name. An empty display name means none was set yet.
struct PlayerProfile {
  std::string player_id;
  std::string display_name;
};

using UserData = std::map<std::string, std::string>;
using Inventory = std::map<std::string, std::int64_t>;  // currency code -> balance
using Statistics = std::map<std::string, std::int64_t>;

struct LeaderboardEntry {
  std::string player_id;
  std::string display_name;
  int position = 0;  // 0-based: the top player is at 0
  std::int64_t value = 0;
};
using Leaderboard = std::vector<LeaderboardEntry>;

struct FriendEntry {
  std::string friend_id;
  std::string display_name;
  std::vector<std::string> tags;  // the first tag is the relationship: "GP", "AP" or "CD"
};
using FriendsList = std::vector<FriendEntry>;

using FunctionArgs = std::map<std::string, std::string>;

// Where a phone in the lobby connects to race and chat: each "host:port" over ENet, and (when
// the services offer it) each WebSocket endpoint: a path on the back-end's own origin
// ("/ws/room/0") or an absolute ws:// or wss:// URL. Empty: no WebSocket endpoint.
struct LobbyServices {
  std::string room;
  std::string chat;
  std::string room_websocket;
  std::string chat_websocket;
};

struct FunctionResult {
  std::string function_name;
  nlohmann::json result;  // what the function returned; an object for every function we define
};

}  // namespace duelrun::backend
