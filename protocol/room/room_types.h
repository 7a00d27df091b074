// The nouns of the room service shared by its core, its wire format and its clients.
// Plain data only; the rules that govern them live in server/room/room_core.cpp and room.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/room/value.h"

namespace duelrun::room {

// Actor numbers start at 1 in each room and are never reused there; 0 means "nobody".
using ActorNumber = std::int32_t;
// View ids below kViewIdsPerActor belong to the scene (both phones make them themselves, like the
// match manager's view 1); an actor's objects take ids actor * kViewIdsPerActor + 1 ... + 999.
using ViewId = std::int32_t;
constexpr ViewId kViewIdsPerActor = 1000;

using Vec3 = std::array<float, 3>;
using Quat = std::array<float, 4>;  // x, y, z, w

struct AppSettings {
  std::string app_id;
  std::string app_version;  // rooms are only shared between clients of one app version
  std::string region;       // informational: one deployment serves one region
};

struct RoomOptions {
  bool visible = true;
  bool open = true;
  int max_players = 0;  // 0: no limit
  bool publish_user_ids = false;
  std::int32_t player_ttl_ms = 0;  // 0: a dropped player leaves at once; -1: stays inactive forever
  std::vector<std::string> expected_users;
  Map custom_properties;
  // Objects and buffered calls of a player who leaves for good are removed with them.
  bool cleanup_cache_on_leave = true;
};

struct Player {
  ActorNumber actor = 0;
  std::string user_id;  // empty when the room does not publish user ids (except for oneself)
  std::string nickname;
  bool inactive = false;
  bool operator==(const Player&) const = default;
};

struct RoomSnapshot {
  std::string name;
  bool visible = true;
  bool open = true;
  int max_players = 0;
  bool publish_user_ids = false;
  std::int32_t player_ttl_ms = 0;
  std::vector<std::string> expected_users;
  Map custom_properties;
  std::vector<Player> players;  // by actor number, inactive ones included
  ActorNumber master = 0;
};

struct NetworkedObject {
  ViewId view_id = 0;
  ActorNumber owner = 0;
  std::string path;  // template path, "Folder/Name"
  Vec3 position{};
  Quat rotation{0, 0, 0, 1};
  std::uint8_t group = 0;
  Array data;  // instantiation data, as the creator gave it
  bool operator==(const NetworkedObject&) const = default;
};

struct FriendInfo {
  std::string user_id;
  bool online = false;
  std::string room;  // the room it is in, or empty
  bool operator==(const FriendInfo&) const = default;
};

enum class RpcTarget : std::uint8_t {
  All,                   // the sender runs its own copy on its next pump, the server relays to the others
  Others,
  MasterClient,          // if the sender is the master, it runs the call itself on its next pump
  AllViaServer,          // the sender's copy also comes back through the server
  AllBufferedViaServer,  // as AllViaServer, and the server keeps it for later joiners
};

enum class EventReceivers : std::uint8_t { Others, All, MasterClient };

// Why an operation was refused. The numbers are part of the wire format.
enum class ErrorCode : std::uint8_t {
  Ok = 0,
  NotConnected,
  NotInLobbyOrMaster,   // a matchmaking call made while in a room or still joining
  NotInRoom,
  NotMasterClient,
  RoomDoesNotExist,
  RoomClosed,
  RoomFull,
  ReservedForOthers,    // the remaining places are kept for expected users
  RoomAlreadyExists,
  NoRandomMatchFound,
  AlreadyActiveInRoom,  // the same user id is already an active player there
  InactiveInRoom,       // the user must rejoin, not join
  NotInactiveInRoom,    // a rejoin for a user the room does not hold as inactive
  InvalidArgument,
  NotOwner,
  UnknownView,
  MalformedMessage,
};
std::string_view error_code_name(ErrorCode code);

enum class DisconnectCause : std::uint8_t {
  None = 0,
  DisconnectByClientLogic,
  ClientTimeout,   // this client heard nothing from the server within its disconnect time-out
  ServerTimeout,   // the server heard nothing from this client within its disconnect time-out
  DisconnectByServer,
  InvalidAuthentication,
  AuthenticationTicketExpired,
  InvalidAppSettings,
  ExceptionOnConnect,  // the server could not be reached at all
};
std::string_view disconnect_cause_name(DisconnectCause cause);

// Operations whose refusal comes back as an OperationFailed message.
enum class Operation : std::uint8_t {
  JoinLobby,
  CreateRoom,
  JoinRoom,
  JoinRandomRoom,
  RejoinRoom,
  LeaveRoom,
  SetRoomState,
  SetRoomProperties,
  SetNickname,
  RemoteCall,
  RaiseEvent,
  Instantiate,
  Destroy,
  Stream,
  FindFriends,
  Unknown,  // a message that could not be read at all
};
std::string_view operation_name(Operation operation);

}  // namespace duelrun::room
