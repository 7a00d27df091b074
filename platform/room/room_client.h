// The game's view of the room service: matchmaking, rooms, calls, events, objects and streams.
// Game code holds a RoomClient& and never knows whether it talks in process or over ENet.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/signal.h"
#include "protocol/room/room_types.h"

namespace duelrun::room {

// Where the client stands. "Connected and ready" means ConnectedToMaster, InLobby or Joined.
enum class ClientState {
  PeerCreated,        // never connected
  ConnectingToMaster,
  ConnectedToMaster,
  JoiningLobby,
  InLobby,
  Joining,            // a create, join or rejoin is on its way to the game server
  Joined,
  Leaving,
  Disconnecting,
  Disconnected,
};
std::string_view client_state_name(ClientState state);

// The connection underneath the client state.
enum class PeerState { Disconnected, Connecting, InitializingApplication, Connected, Disconnecting };

struct RemoteCall {
  ActorNumber sender = 0;
  ViewId view_id = 0;
  std::string method;
  Array args;
  std::int64_t server_time_ms = 0;  // when the server relayed it (for the sender's own copy: when it was sent)
};

struct CustomEvent {
  ActorNumber sender = 0;
  std::uint8_t code = 0;
  Value content;  // usually an Array; receivers check, since a peer may send anything
  std::int64_t server_time_ms = 0;
};

struct StreamRecord {
  ActorNumber sender = 0;
  ViewId view_id = 0;
  Array values;
  std::int64_t server_time_ms = 0;  // when the server relayed it
};

// Every method has an empty default so that a component overrides only what it handles.
// All of them run only from inside RoomClient::pump().
class RoomListener {
 public:
  virtual ~RoomListener() = default;
  virtual void on_connected_to_master() {}
  virtual void on_disconnected(DisconnectCause) {}
  virtual void on_joined_lobby() {}
  virtual void on_left_lobby() {}
  virtual void on_created_room() {}
  virtual void on_create_room_failed(ErrorCode, const std::string& /*message*/) {}
  virtual void on_joined_room() {}
  virtual void on_join_room_failed(ErrorCode, const std::string& /*message*/) {}
  virtual void on_join_random_failed(ErrorCode, const std::string& /*message*/) {}
  virtual void on_left_room() {}
  virtual void on_player_entered(const Player&) {}
  virtual void on_player_left(const Player&, bool /*inactive*/) {}
  virtual void on_player_changed(const Player&) {}
  virtual void on_master_client_switched(const Player& /*new_master*/) {}
  virtual void on_room_state_changed(bool /*open*/, bool /*visible*/) {}
  virtual void on_room_properties_changed(const Map& /*changes*/) {}
  virtual void on_remote_call(const RemoteCall&) {}
  virtual void on_event(const CustomEvent&) {}
  // Objects created by another player (and, after a rejoin, every object of the room).
  virtual void on_object_created(const NetworkedObject&, std::int64_t /*server_time_ms*/) {}
  // Objects destroyed by another player, or taken away with a player who left.
  virtual void on_object_destroyed(ViewId) {}
  virtual void on_stream(const StreamRecord&) {}
  virtual void on_friend_list_updated(const std::vector<FriendInfo>&) {}
  // Refusals of in-room operations (a destroy of someone else's object, a close by a non-master).
  virtual void on_operation_failed(Operation, ErrorCode, const std::string& /*message*/) {}
};

// Fills the owner's state record of one view; an empty array sends nothing this round.
using StreamWriter = std::function<Array()>;

// Contract shared by every implementation:
//  - Calls return at once; their outcome arrives as listener callbacks from pump(), on the thread
//    that calls pump() (the game's main loop, once per frame), never inside the call itself.
//  - Outgoing messages leave at the send rate (default 25 per second); owned views' stream writers
//    run at the serialization rate (default 20 per second), both from pump().
//  - Operations that cannot start in the current state return false and send nothing.
//  - The user id is the one in the back-end session ticket; the service refuses a forged or
//    expired ticket with on_disconnected(InvalidAuthentication or AuthenticationTicketExpired).
//  - Remote calls and events arrive reliably and in order; stream records may be lost, are never
//    resent, and an older record never follows a newer one of the same view.
class RoomClient {
 public:
  virtual ~RoomClient() = default;

  void add_listener(RoomListener* listener);
  void remove_listener(RoomListener* listener);

  // Connection.
  virtual bool connect(AppSettings settings, std::string ticket) = 0;
  virtual bool reconnect() = 0;             // to the master server, with the last settings and ticket
  virtual bool reconnect_and_rejoin() = 0;  // and straight back into the last room, as its inactive player
  virtual void disconnect() = 0;
  virtual void set_disconnect_timeout(std::int32_t ms) = 0;
  virtual std::int32_t disconnect_timeout() const = 0;
  virtual void set_send_rate(int per_second) = 0;
  virtual void set_serialization_rate(int per_second) = 0;
  virtual ClientState state() const = 0;
  virtual PeerState peer_state() const = 0;
  bool is_connected() const;
  bool is_connected_and_ready() const;
  bool in_lobby() const { return state() == ClientState::InLobby; }
  bool in_room() const { return state() == ClientState::Joined; }
  virtual const std::string& user_id() const = 0;
  // The service's clock, as well as this client can tell it (milliseconds).
  virtual std::int64_t server_time_ms() const = 0;
  // Test hook: a client that never connected reads as Disconnected at once, with no callback.
  virtual void mark_disconnected_if_never_connected() = 0;

  // Lobby and matchmaking.
  virtual bool join_lobby() = 0;
  virtual bool leave_lobby() = 0;
  virtual bool join_random_room() = 0;
  virtual bool create_room(std::string name, RoomOptions options) = 0;
  virtual bool join_room(std::string name) = 0;
  virtual bool rejoin_room(std::string name) = 0;
  virtual bool leave_room(bool become_inactive = false) = 0;
  virtual bool find_friends(std::vector<std::string> user_ids) = 0;
  virtual void set_nickname(std::string nickname) = 0;
  virtual const std::string& nickname() const = 0;

  // The room. Null outside a room.
  virtual const RoomSnapshot* room() const = 0;
  virtual ActorNumber local_actor() const = 0;
  virtual bool is_master_client() const = 0;
  virtual const Player* player(ActorNumber actor) const = 0;
  virtual bool set_room_open(bool open) = 0;      // master only
  virtual bool set_room_visible(bool visible) = 0;  // master only
  virtual bool set_room_properties(Map changes) = 0;  // a null value removes its key

  // Messages.
  virtual bool rpc(ViewId view_id, std::string method, Array args, RpcTarget target) = 0;
  virtual bool raise_event(std::uint8_t code, Value content, EventReceivers receivers) = 0;

  // Networked objects. instantiate returns the new view id (0 if not in a room); the creator makes
  // its own copy at once, the others hear of it through on_object_created.
  virtual ViewId instantiate(std::string path, Vec3 position, Quat rotation, std::uint8_t group = 0,
                             Array data = {}) = 0;
  virtual bool destroy_object(ViewId view_id) = 0;  // owner or master; the caller's copy goes at once
  virtual const NetworkedObject* object(ViewId view_id) const = 0;
  virtual std::vector<NetworkedObject> objects() const = 0;
  // The writer runs at the serialization rate while this client owns the view (scene views, below
  // kViewIdsPerActor, are owned by the master).
  virtual void observe(ViewId view_id, StreamWriter writer) = 0;
  virtual void unobserve(ViewId view_id) = 0;

  virtual void pump() = 0;

 protected:
  // Runs `call` for each listener registered now and still registered when its turn comes.
  void for_each_listener(const std::function<void(RoomListener&)>& call) { listeners_.raise(call); }

 private:
  engine::Signal<const std::function<void(RoomListener&)>&> listeners_;
};

}  // namespace duelrun::room
