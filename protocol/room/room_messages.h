// Everything a room client and the room service say to each other, as typed messages.
// The in-process transport hands these over as they are; the ENet transport encodes them (room_wire.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/room/room_types.h"

namespace duelrun::room {

namespace to_server {

struct Connect {
  AppSettings app;
  std::string ticket;  // the back-end session ticket; the user id is taken from it
  std::int32_t disconnect_timeout_ms = 10000;
};
struct SetDisconnectTimeout { std::int32_t ms = 10000; };
struct Ping { std::int64_t client_time_ms = 0; };
struct JoinLobby {};
struct LeaveLobby {};
struct CreateRoom { std::string name; RoomOptions options; };
struct JoinRoom { std::string name; };
struct RejoinRoom { std::string name; };
struct JoinRandomRoom {};
struct LeaveRoom { bool become_inactive = false; };
struct SetRoomState { std::optional<bool> open; std::optional<bool> visible; };
struct SetRoomProperties { Map changes; };  // a null value removes its key
// Kept by the connection: it names the player in every room it joins afterwards.
struct SetNickname { std::string nickname; };
struct RemoteCall { ViewId view_id = 0; std::string method; Array args; RpcTarget target = RpcTarget::All; };
struct RaiseEvent { std::uint8_t code = 0; Value content; EventReceivers receivers = EventReceivers::Others; };
struct Instantiate { NetworkedObject object; };  // object.owner is ignored: the sender owns it
struct Destroy { ViewId view_id = 0; };
struct Stream { ViewId view_id = 0; std::uint32_t sequence = 0; Array values; };
struct FindFriends { std::vector<std::string> user_ids; };
struct Disconnect {};
// Sent after Connect by a client that can follow a Redirect; the service redirects no one else.
struct AcceptRedirects {};

}  // namespace to_server

using ClientMessage =
    std::variant<to_server::Connect, to_server::SetDisconnectTimeout, to_server::Ping, to_server::JoinLobby,
                 to_server::LeaveLobby, to_server::CreateRoom, to_server::JoinRoom, to_server::RejoinRoom,
                 to_server::JoinRandomRoom, to_server::LeaveRoom, to_server::SetRoomState,
                 to_server::SetRoomProperties, to_server::SetNickname, to_server::RemoteCall, to_server::RaiseEvent,
                 to_server::Instantiate, to_server::Destroy, to_server::Stream, to_server::FindFriends,
                 to_server::Disconnect, to_server::AcceptRedirects>;

namespace to_client {

struct Connected { std::string user_id; std::int64_t server_time_ms = 0; };
struct ConnectRefused { DisconnectCause cause = DisconnectCause::InvalidAuthentication; std::string message; };
struct Pong { std::int64_t client_time_ms = 0; std::int64_t server_time_ms = 0; };
struct LobbyJoined {};
struct LobbyLeft {};
struct OperationFailed { Operation operation = Operation::JoinRoom; ErrorCode code = ErrorCode::Ok; std::string message; };
struct RoomJoined { bool created = false; bool rejoined = false; ActorNumber local_actor = 0; RoomSnapshot room; };
struct RoomLeft {};
struct PlayerJoined { Player player; };  // also when an inactive player comes back
struct PlayerLeft { ActorNumber actor = 0; bool inactive = false; };
struct PlayerChanged { Player player; };
struct MasterChanged { ActorNumber master = 0; };
struct RoomStateChanged { bool open = true; bool visible = true; };
struct PropertiesChanged { Map changes; ActorNumber sender = 0; };
struct RemoteCall { ActorNumber sender = 0; ViewId view_id = 0; std::string method; Array args; std::int64_t server_time_ms = 0; };
struct Event { ActorNumber sender = 0; std::uint8_t code = 0; Value content; std::int64_t server_time_ms = 0; };
struct ObjectCreated { NetworkedObject object; std::int64_t server_time_ms = 0; };
struct ObjectDestroyed { ViewId view_id = 0; };
struct Stream { ActorNumber sender = 0; ViewId view_id = 0; std::uint32_t sequence = 0; Array values; std::int64_t server_time_ms = 0; };
struct FriendList { std::vector<FriendInfo> friends; };
struct Disconnected { DisconnectCause cause = DisconnectCause::DisconnectByServer; };
// The answer to a JoinRandomRoom, JoinRoom or RejoinRoom whose room another shard of the service
// hosts (for a random join: a room taken for this client). The client connects to `address`
// ("host:port") with the same ticket and asks that shard for the room by name. The connection that
// got it carries nothing more.
struct Redirect { std::string address; Operation operation = Operation::JoinRoom; std::string room; };

}  // namespace to_client

using ServerMessage =
    std::variant<to_client::Connected, to_client::ConnectRefused, to_client::Pong, to_client::LobbyJoined,
                 to_client::LobbyLeft, to_client::OperationFailed, to_client::RoomJoined, to_client::RoomLeft,
                 to_client::PlayerJoined, to_client::PlayerLeft, to_client::PlayerChanged, to_client::MasterChanged,
                 to_client::RoomStateChanged, to_client::PropertiesChanged, to_client::RemoteCall, to_client::Event,
                 to_client::ObjectCreated, to_client::ObjectDestroyed, to_client::Stream, to_client::FriendList,
                 to_client::Disconnected, to_client::Redirect>;

// Streams are the only messages that may be lost and overtaken; everything else is reliable and ordered.
inline bool is_unreliable(const ClientMessage& m) { return std::holds_alternative<to_server::Stream>(m); }
inline bool is_unreliable(const ServerMessage& m) { return std::holds_alternative<to_client::Stream>(m); }

}  // namespace duelrun::room
