// Field lists of every room message: the order here is the wire format.
// Appending a field to a message breaks old peers, so new fields go into new message kinds, appended
// to their variant so that the kinds old peers know keep their numbers.
#include "protocol/room/room_wire.h"

#include "protocol/room/field_codec.h"
#include "protocol/room/room_enum_max.h"

// Defines a visit_fields overload that passes the listed fields to the visitor in a single call,
// so the argument order is the order on the wire. A message without fields, such as JoinLobby,
// expands to v(), and (void)m then keeps the unused parameter from raising a warning.
#define DUELRUN_FIELDS(Type, ...)                   \
  template <class V>                                \
  void visit_fields(V& v, const Type& m) {          \
    (void)m;                                        \
    v(__VA_ARGS__);                                 \
  }

namespace duelrun::room {

// RoomOptions and RoomSnapshot share a run of fields, but the lists are independent: RoomSnapshot
// adds the name, players and master and leaves out cleanup_cache_on_leave. A field added to one of
// them does not appear in the other.
DUELRUN_FIELDS(AppSettings, m.app_id, m.app_version, m.region)
DUELRUN_FIELDS(RoomOptions, m.visible, m.open, m.max_players, m.publish_user_ids, m.player_ttl_ms, m.expected_users,
               m.custom_properties, m.cleanup_cache_on_leave)
DUELRUN_FIELDS(Player, m.actor, m.user_id, m.nickname, m.inactive)
DUELRUN_FIELDS(RoomSnapshot, m.name, m.visible, m.open, m.max_players, m.publish_user_ids, m.player_ttl_ms,
               m.expected_users, m.custom_properties, m.players, m.master)
DUELRUN_FIELDS(NetworkedObject, m.view_id, m.owner, m.path, m.position, m.rotation, m.group, m.data)
DUELRUN_FIELDS(FriendInfo, m.user_id, m.online, m.room)

namespace to_server {
// RemoteCall and Stream also exist in to_client with other fields, so the namespace decides which
// layout applies. SetRoomState sends open before visible, the reverse of RoomOptions. If two
// neighbouring fields have the same type, swapping them still decodes but exchanges their meaning.
DUELRUN_FIELDS(Connect, m.app, m.ticket, m.disconnect_timeout_ms)
DUELRUN_FIELDS(SetDisconnectTimeout, m.ms)
DUELRUN_FIELDS(Ping, m.client_time_ms)
DUELRUN_FIELDS(JoinLobby)
DUELRUN_FIELDS(LeaveLobby)
DUELRUN_FIELDS(CreateRoom, m.name, m.options)
DUELRUN_FIELDS(JoinRoom, m.name)
DUELRUN_FIELDS(RejoinRoom, m.name)
DUELRUN_FIELDS(JoinRandomRoom)
DUELRUN_FIELDS(LeaveRoom, m.become_inactive)
DUELRUN_FIELDS(SetRoomState, m.open, m.visible)
DUELRUN_FIELDS(SetRoomProperties, m.changes)
DUELRUN_FIELDS(SetNickname, m.nickname)
DUELRUN_FIELDS(RemoteCall, m.view_id, m.method, m.args, m.target)
DUELRUN_FIELDS(RaiseEvent, m.code, m.content, m.receivers)
DUELRUN_FIELDS(Instantiate, m.object)
DUELRUN_FIELDS(Destroy, m.view_id)
DUELRUN_FIELDS(Stream, m.view_id, m.sequence, m.values)
DUELRUN_FIELDS(FindFriends, m.user_ids)
DUELRUN_FIELDS(Disconnect)
DUELRUN_FIELDS(AcceptRedirects)
}  // namespace to_server

namespace to_client {
// The relayed kinds RemoteCall, Event and Stream carry a sender and server_time_ms, which the
// matching requests in to_server do not have.
DUELRUN_FIELDS(Connected, m.user_id, m.server_time_ms)
DUELRUN_FIELDS(ConnectRefused, m.cause, m.message)
DUELRUN_FIELDS(Pong, m.client_time_ms, m.server_time_ms)
DUELRUN_FIELDS(LobbyJoined)
DUELRUN_FIELDS(LobbyLeft)
DUELRUN_FIELDS(OperationFailed, m.operation, m.code, m.message)
DUELRUN_FIELDS(RoomJoined, m.created, m.rejoined, m.local_actor, m.room)
DUELRUN_FIELDS(RoomLeft)
DUELRUN_FIELDS(PlayerJoined, m.player)
DUELRUN_FIELDS(PlayerLeft, m.actor, m.inactive)
DUELRUN_FIELDS(PlayerChanged, m.player)
DUELRUN_FIELDS(MasterChanged, m.master)
DUELRUN_FIELDS(RoomStateChanged, m.open, m.visible)
DUELRUN_FIELDS(PropertiesChanged, m.changes, m.sender)
DUELRUN_FIELDS(RemoteCall, m.sender, m.view_id, m.method, m.args, m.server_time_ms)
DUELRUN_FIELDS(Event, m.sender, m.code, m.content, m.server_time_ms)
DUELRUN_FIELDS(ObjectCreated, m.object, m.server_time_ms)
DUELRUN_FIELDS(ObjectDestroyed, m.view_id)
DUELRUN_FIELDS(Stream, m.sender, m.view_id, m.sequence, m.values, m.server_time_ms)
DUELRUN_FIELDS(FriendList, m.friends)
DUELRUN_FIELDS(Disconnected, m.cause)
DUELRUN_FIELDS(Redirect, m.address, m.operation, m.room)
}  // namespace to_client

}  // namespace duelrun::room

namespace duelrun::room {

// The kind number follows from the message's place in its variant, and the two variants number
// their kinds separately. Bytes must therefore go to the decoder for the same direction.
std::string encode(const ClientMessage& message) { return wire::encode_variant(message); }
std::string encode(const ServerMessage& message) { return wire::encode_variant(message); }

// A failure is returned inside Decoded as a text, so callers check the result before they use the
// message.
Decoded<ClientMessage> decode_client_message(std::string_view bytes) {
  return wire::decode_variant<ClientMessage>(bytes, "room request");
}

Decoded<ServerMessage> decode_server_message(std::string_view bytes) {
  return wire::decode_variant<ServerMessage>(bytes, "room message");
}

}  // namespace duelrun::room
