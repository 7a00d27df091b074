// Routing of the room service: connections, authentication, lobby, matchmaking and relays.
// The per-room rules are in room.cpp; this file decides who hears what, and in which order.
#include "server/room/room_core.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "protocol/room/race_calls.h"
#include "server/room/footprint.h"
#include "server/directory/shard_contact.h"
#include "server/room/race_recorder.h"

namespace duelrun::room {

// Turns each client message into changes to connections and rooms and into messages for the sinks.
// receive finds the connection, charges the message to its rate window, holds back clients that
// have not authenticated and visits Handler, whose overload checks the message, updates the Room
// and sends the results. Creating, joining and rejoining meet in enter_room; departures go through
// leave_room, or from tick straight to remove_player, and end in forget_room_if_empty. With a
// directory set, sync_waiting and sync_presence tell it which rooms can be joined and where users
// are.
struct RoomCore::Connection {
  Sink sink;
  bool watch_liveness = false;
  bool authenticated = false;
  std::string user_id;
  std::string app_version;
  std::string nickname;
  // Holds until Connect or SetDisconnectTimeout replaces it with a value clamped to the settings.
  std::int32_t timeout_ms = 10000;
  std::int64_t last_heard_ms = 0;
  bool in_lobby = false;
  // Without it the client's joins are answered from this shard's rooms alone.
  bool accepts_redirects = false;
  bool websocket = false;
  std::string room;  // room key, empty when not in a room
  // Zero outside a room; a room numbers its actors from 1.
  ActorNumber actor = 0;
  // The current one-second window of what it sent.
  std::int64_t window_start_ms = 0;
  std::uint32_t window_messages = 0;
  std::size_t window_bytes = 0;
  // Limits the answers to one refusal per window, so a flood of messages does not cause a flood of
  // replies.
  bool window_refusal_answered = false;
};

RoomCore::RoomCore(const backend::SessionTickets& tickets, const SharedClock& clock, RoomCoreSettings settings)
    : tickets_(tickets), clock_(clock), settings_(std::move(settings)) {
  // recorder_ stays null without a place for records, so each use of it has to test it first.
  if (settings_.race_records != nullptr) recorder_ = std::make_unique<RaceRecorder>(*settings_.race_records);
}

// Defined here because destroying the owned connections needs the complete Connection type, which
// only this file has.
RoomCore::~RoomCore() = default;

void RoomCore::log(std::string_view text) const {
  if (settings_.log) settings_.log(text);
}

std::string RoomCore::room_key(std::string_view app_version, std::string_view name) const {
  std::string key(app_version);
  // Version "1.2" and room "duel" give "1.2\nduel". The first newline always ends the version, so
  // two different pairs cannot share a key even if a room name contains newlines.
  key += '\n';  // cannot appear in a version the client sends through Connect (checked there)
  key.append(name);
  return key;
}

ConnectionId RoomCore::open(Sink sink, bool watch_liveness, bool websocket) {
  const ConnectionId id = next_connection_++;
  auto connection = std::make_unique<Connection>();
  connection->sink = std::move(sink);
  connection->watch_liveness = watch_liveness;
  connection->websocket = websocket;
  // Silence is counted from the opening; left at zero, the first tick could drop a watched
  // connection that has not spoken yet.
  connection->last_heard_ms = clock_.now_ms();
  connections_.emplace(id, std::move(connection));
  return id;
}

void RoomCore::send(ConnectionId to, const ServerMessage& message) {
  const auto it = connections_.find(to);
  // A connection that is already gone is skipped quietly, so callers need not check, and the
  // message is not counted.
  if (it == connections_.end()) return;
  ++messages_out_;
  // The sink runs inside this call, often while the caller loops over a room's cache or members,
  // so it must not call back into anything that changes rooms or connections.
  it->second->sink(message);
}

void RoomCore::fail(ConnectionId to, Operation operation, ErrorCode code, std::string message) {
  send(to, to_client::OperationFailed{operation, code, std::move(message)});
}

std::int32_t RoomCore::disconnect_timeout_ms(ConnectionId connection) const {
  const auto it = connections_.find(connection);
  return it == connections_.end() ? 0 : it->second->timeout_ms;
}

RoomCoreStats RoomCore::stats() const {
  RoomCoreStats stats;
  stats.connections = connections_.size();
  stats.rooms = rooms_.size();
  stats.messages_in = messages_in_;
  stats.messages_out = messages_out_;
  stats.peak = peak_;
  stats.refused_at_limits = refused_at_limits_;
  stats.places_unknown = places_unknown_;
  if (recorder_) stats.races = recorder_->stats();
  return stats;
}

// Raises the high-water marks that stats reports. They never come down, so calling this after each
// growth of the cache or the properties is enough.
void RoomCore::note_room_usage(const Room& room) {
  peak_.cached_messages = std::max(peak_.cached_messages, room.cache().size());
  peak_.cached_bytes = std::max(peak_.cached_bytes, room.cache_bytes());
  peak_.properties = std::max(peak_.properties, room.options().custom_properties.size());
  peak_.property_bytes = std::max(peak_.property_bytes, room.property_bytes());
}

void RoomCore::refused_at_limit(ConnectionId to, Operation operation, std::string message) {
  // The second test sees the count already raised, so the 1st, 10000th and 20000th refusals are
  // logged when they arrive here, and a flood cannot fill the log.
  if (refused_at_limits_++ == 0 || refused_at_limits_ % 10000 == 0) {
    log("refused at a limit (" + std::to_string(refused_at_limits_) + " so far): " + message);
  }
  fail(to, operation, ErrorCode::InvalidArgument, std::move(message));
}

bool RoomCore::within_rate(Connection& connection, const ClientMessage& message, std::int64_t now) {
  // The window is fixed, not sliding: it opens with the first message that comes at least a second
  // after the last one opened, and starts again from zero.
  if (now - connection.window_start_ms >= 1000) {
    connection.window_start_ms = now;
    connection.window_messages = 0;
    connection.window_bytes = 0;
    connection.window_refusal_answered = false;
  }
  const std::size_t bytes = footprint(message);
  // With a limit of 100 messages the hundredth passes (99 + 1) and the next is refused. A refused
  // message is not charged, so a smaller one may still pass in the same window.
  if (connection.window_messages + 1 > settings_.max_messages_per_second ||
      connection.window_bytes + bytes > settings_.max_bytes_per_second) {
    return false;
  }
  ++connection.window_messages;
  connection.window_bytes += bytes;
  peak_.messages_per_second = std::max(peak_.messages_per_second, connection.window_messages);
  peak_.bytes_per_second = std::max(peak_.bytes_per_second, connection.window_bytes);
  return true;
}

// Returns the room only while this connection is an active member of it, and null in every other
// case. `member` is written on success alone, so callers must test the room before using it.
Room* RoomCore::room_of(ConnectionId id, Member** member) {
  const auto it = connections_.find(id);
  if (it == connections_.end() || it->second->room.empty()) return nullptr;
  const auto room = rooms_.find(it->second->room);
  if (room == rooms_.end()) return nullptr;
  Member* m = room->second->find(it->second->actor);
  if (m == nullptr || m->player.inactive) return nullptr;
  if (member != nullptr) *member = m;
  return room->second.get();
}

namespace {

// Whether a stranger could join the room at random: what puts it on the waiting list.
bool joinable_at_random(const Room& room) {
  // Asking on behalf of nobody in particular counts places held for expected users as taken, so a
  // room with only such places left is not offered.
  return room.options().visible && room.admission(std::string()) == ErrorCode::Ok;
}

}  // namespace

void RoomCore::sync_waiting(const Room& room) {
  auto* directory = settings_.directory;
  if (directory == nullptr) return;
  const auto key = room_key(room.app_version(), room.name());
  if (joinable_at_random(room)) {
    const auto created = created_ms_.find(key);
    // The creation time is offered, not the present moment, so a room that is offered again does
    // not lose its age among the waiting ones.
    const auto since = created != created_ms_.end() ? created->second : clock_.now_ms();
    directory->offer_waiting_room(room.app_version(), room.name(), since);
    // Remembers that this room was offered, so that a withdrawal is sent once and only for a room
    // that had been on the list.
    waiting_since_[key] = since;
  } else if (waiting_since_.erase(key) != 0) {
    directory->withdraw_waiting_room(room.app_version(), room.name());
  }
}

void RoomCore::sync_presence(const std::string& user_id) {
  auto* directory = settings_.directory;
  if (directory == nullptr) return;
  // users_ is filled by Connect when a directory is set and emptied by drop, so a missing entry
  // means that the user's last connection here has closed.
  const auto user = users_.find(user_id);
  if (user == users_.end()) {
    if (presence_said_.erase(user_id) != 0) directory->clear_presence(user_id);
    return;
  }
  std::string visible_room;
  // One user may have several connections; the first one found in a visible room decides. With
  // none, the name stays empty, which still reports the user as present.
  for (const auto id : user->second) {
    const auto& connection = *connections_.at(id);
    if (connection.room.empty()) continue;
    const auto room = rooms_.find(connection.room);
    if (room != rooms_.end() && room->second->options().visible) {
      visible_room = room->second->name();
      break;
    }
  }
  const auto said = presence_said_.find(user_id);
  // Only a change goes to the directory, which makes it cheap to call this after any event that
  // might matter.
  if (said != presence_said_.end() && said->second == visible_room) return;
  presence_said_[user_id] = visible_room;
  directory->set_presence(user_id, visible_room);
}

void RoomCore::sync_directory(std::int64_t now) {
  auto* directory = settings_.directory;
  if (directory == nullptr) return;
  if (now - last_heartbeat_ms_ >= settings_.heartbeat_every_ms) {
    last_heartbeat_ms_ = now;
    directory->heartbeat(static_cast<std::uint32_t>(connections_.size()));
  }
  if (now - last_reoffer_ms_ >= settings_.reoffer_every_ms) {
    last_reoffer_ms_ = now;
    for (const auto& [key, room] : rooms_) {
      // The test keeps this pass to repeating offers; withdrawals are left to the events that make
      // a room unjoinable.
      if (joinable_at_random(*room)) sync_waiting(*room);
    }
  }
}

// Common end of creating, joining and rejoining. The member must already be in the room and active
// under this connection, because the election, the snapshot and the lists of receivers are all
// drawn from the room's members.
void RoomCore::enter_room(ConnectionId id, Room& room, Member& member, bool created, bool rejoined) {
  auto& connection = *connections_.at(id);
  connection.in_lobby = false;
  connection.room = room_key(room.app_version(), room.name());
  connection.actor = member.player.actor;
  const ActorNumber actor = member.player.actor;
  if (recorder_) recorder_->entered(room, member, created, clock_.now_ms());
  // The election comes before the snapshot so that the newcomer reads the right master there. That
  // is why MasterChanged goes only to the others further down.
  const bool master_changed = room.elect_master();
  send(id, to_client::RoomJoined{created, rejoined, actor, room.snapshot(actor)});
  // The replay follows RoomJoined, so the newcomer has the players before it gets their objects
  // and calls, in the order the server first took them.
  for (const auto& cached : room.cache()) {
    std::visit([&](const auto& message) { send(id, message); }, cached.message);
  }
  const Player& player = room.find(actor)->player;
  for (const auto other : room.active_connections(actor)) {
    // Built anew for each receiver, since whether the user id is shown depends on who is looking.
    send(other, to_client::PlayerJoined{room.visible_player(player, connections_.at(other)->actor)});
  }
  if (master_changed) {
    for (const auto other : room.active_connections(actor)) send(other, to_client::MasterChanged{room.master()});
  }
  // The newcomer may have taken the last free place, in which case the room is withdrawn from the
  // waiting list.
  sync_waiting(room);
  sync_presence(connection.user_id);
}

// To be called after any departure. Unlike enter_room it tells every active member, as none of
// them is about to get a snapshot.
void RoomCore::after_master_change(Room& room) {
  if (!room.elect_master()) return;
  for (const auto c : room.active_connections()) send(c, to_client::MasterChanged{room.master()});
}

// Checks how many rooms the user holds a place in, inactive places included, since the count falls
// only in remove_player. On refusal the client has already been answered, so callers simply
// return.
bool RoomCore::may_take_place(ConnectionId id, const Connection& connection, Operation operation) {
  const auto it = places_.find(connection.user_id);
  std::size_t held = it == places_.end() ? 0 : it->second;
  if (auto* directory = settings_.directory) {
    const auto everywhere = directory->places(connection.user_id);
    if (everywhere.reachable && everywhere.value) {
      // The larger count wins, so places taken on this shard count even if the directory's figure
      // is lower.
      held = std::max(held, *everywhere.value);
    } else {
      ++places_unknown_;  // fail open: this shard's own count
      if (settings_.on_places_unknown) settings_.on_places_unknown();
    }
  }
  // With a limit of 3, a user holding 2 places may take a third, and one holding 3 is refused.
  if (held < settings_.max_rooms_per_user) return true;
  refused_at_limit(id, operation, "a place in too many rooms");
  return false;
}

// Counts the place and adds the member in one step, so that remove_player can undo both. Callers
// must have passed may_take_place and, for an existing room, admission.
Member& RoomCore::add_member(Room& room, ConnectionId id, const Connection& connection) {
  const auto places = ++places_[connection.user_id];
  peak_.rooms_per_user = std::max(peak_.rooms_per_user, places);
  if (settings_.directory != nullptr) settings_.directory->set_places(connection.user_id, places);
  return room.add_member(connection.user_id, connection.nickname, id);
}

void RoomCore::remove_player(Room& room, ActorNumber actor) {
  // The place is given back first because remove_member destroys the member, and the user id is
  // read from it.
  if (const Member* member = room.find(actor)) {
    const auto it = places_.find(member->player.user_id);
    if (it != places_.end()) {
      const std::size_t left = --it->second;
      if (settings_.directory != nullptr) settings_.directory->set_places(member->player.user_id, left);
      if (left == 0) places_.erase(it);
    }
  }
  const auto destroyed = room.remove_member(actor);
  // The leaver is no longer listed, so only those who stay are told: first of its destroyed
  // objects, then that it left.
  for (const auto c : room.active_connections()) {
    for (const auto view_id : destroyed) send(c, to_client::ObjectDestroyed{view_id});
    send(c, to_client::PlayerLeft{actor, false});
  }
  after_master_change(room);
}

void RoomCore::forget_room_if_empty(const std::string& key) {
  const auto it = rooms_.find(key);
  // Inactive members still count, so a room waits for them until they return or their time-to-live
  // runs out.
  if (it == rooms_.end() || !it->second->members().empty()) return;
  if (recorder_) recorder_->gone(*it->second);
  if (settings_.directory != nullptr) {
    settings_.directory->release_room_name(it->second->app_version(), it->second->name());
    waiting_since_.erase(key);
    created_ms_.erase(key);
  }
  // Destroys the Room, so a caller holding a reference must not use it after this and has to look
  // the key up again.
  rooms_.erase(it);
}

void RoomCore::leave_room(ConnectionId id, bool become_inactive) {
  auto& connection = *connections_.at(id);
  // Copied, because the connection's own key is cleared two lines down and is still needed to find
  // and forget the room.
  const std::string key = connection.room;
  const ActorNumber actor = connection.actor;
  connection.room.clear();
  connection.actor = 0;
  const auto it = rooms_.find(key);
  if (it == rooms_.end()) return;
  Room& room = *it->second;
  // The recorder is told while the player is still a member, before the room changes.
  if (recorder_) recorder_->left(room, connection.user_id);
  // A time-to-live of 0 means no inactive players, so the request is ignored and the player is
  // removed. With -1 the player stays inactive for as long as the room lives.
  if (become_inactive && room.options().player_ttl_ms != 0) {
    // Done before the list of receivers is read, so the leaver does not hear of its own departure.
    room.make_inactive(actor, clock_.now_ms());
    for (const auto c : room.active_connections()) send(c, to_client::PlayerLeft{actor, true});
    after_master_change(room);
  } else {
    remove_player(room, actor);
  }
  forget_room_if_empty(key);
  if (settings_.directory == nullptr) return;
  // Looked up again because forget_room_if_empty may have destroyed the room. One that remains may
  // have a free place to offer.
  if (const auto left = rooms_.find(key); left != rooms_.end()) sync_waiting(*left->second);
  sync_presence(connection.user_id);
}

void RoomCore::drop(ConnectionId id, bool send_goodbye, DisconnectCause cause) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  // A lost connection leaves as inactive, so that the player can come back with RejoinRoom if the
  // room's time-to-live allows it.
  if (!it->second->room.empty()) leave_room(id, true);
  // Has to come before the erase, since send finds the sink through connections_.
  if (send_goodbye) send(id, to_client::Disconnected{cause});
  // Copied, because the connection that owns the string is erased on the next line.
  const std::string user_id = it->second->authenticated ? it->second->user_id : std::string();
  connections_.erase(id);
  if (const auto user = users_.find(user_id); user != users_.end()) {
    // The id must leave the user's set before sync_presence, which looks up each id in it with
    // at() and would throw on one that no longer exists.
    user->second.erase(id);
    if (user->second.empty()) users_.erase(user);
    sync_presence(user_id);
  }
}

// Sends no goodbye, so the cause passed here reaches nobody.
void RoomCore::close(ConnectionId connection) { drop(connection, false, DisconnectCause::None); }

void RoomCore::tick() {
  const auto now = clock_.now_ms();
  // The ids are gathered first, since drop erases from connections_ and would upset the loop over
  // it.
  std::vector<ConnectionId> silent;
  for (const auto& [id, connection] : connections_) {
    if (connection->watch_liveness && now - connection->last_heard_ms > connection->timeout_ms) silent.push_back(id);
  }
  for (const auto id : silent) {
    log("dropping a connection that went silent");
    drop(id, true, DisconnectCause::ServerTimeout);
  }
  // Keys are gathered for the same reason: forgetting a room erases it from rooms_.
  std::vector<std::string> keys;
  for (const auto& [key, room] : rooms_) {
    if (!room->expired_members(now).empty()) keys.push_back(key);
  }
  for (const auto& key : keys) {
    Room& room = *rooms_.at(key);
    for (const auto actor : room.expired_members(now)) remove_player(room, actor);
    // Comes before forget_room_if_empty, which may destroy the room that this reference names.
    sync_waiting(room);
    forget_room_if_empty(key);
  }
  sync_directory(now);
}

namespace {

// The operation a refusal of `message` names.
Operation operation_of(const ClientMessage& message) {
  return std::visit(
      [](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        // A message type without a branch ends as Operation::Unknown, as Ping and LeaveLobby do. A
        // new client message needs its own branch if its refusals are to name it.
        if constexpr (std::is_same_v<T, to_server::JoinLobby>) return Operation::JoinLobby;
        else if constexpr (std::is_same_v<T, to_server::CreateRoom>) return Operation::CreateRoom;
        else if constexpr (std::is_same_v<T, to_server::JoinRoom>) return Operation::JoinRoom;
        else if constexpr (std::is_same_v<T, to_server::JoinRandomRoom>) return Operation::JoinRandomRoom;
        else if constexpr (std::is_same_v<T, to_server::RejoinRoom>) return Operation::RejoinRoom;
        else if constexpr (std::is_same_v<T, to_server::LeaveRoom>) return Operation::LeaveRoom;
        else if constexpr (std::is_same_v<T, to_server::SetRoomState>) return Operation::SetRoomState;
        else if constexpr (std::is_same_v<T, to_server::SetRoomProperties>) return Operation::SetRoomProperties;
        else if constexpr (std::is_same_v<T, to_server::SetNickname>) return Operation::SetNickname;
        else if constexpr (std::is_same_v<T, to_server::RemoteCall>) return Operation::RemoteCall;
        else if constexpr (std::is_same_v<T, to_server::RaiseEvent>) return Operation::RaiseEvent;
        else if constexpr (std::is_same_v<T, to_server::Instantiate>) return Operation::Instantiate;
        else if constexpr (std::is_same_v<T, to_server::Destroy>) return Operation::Destroy;
        else if constexpr (std::is_same_v<T, to_server::Stream>) return Operation::Stream;
        else if constexpr (std::is_same_v<T, to_server::FindFriends>) return Operation::FindFriends;
        else return Operation::Unknown;
      },
      message);
}

// A call of its sender's own that the room's reserve keeps a place for: a race's finish and the
// sender's fruit claims. ("GH" is never buffered: only the sender's own rate bounds it.)
bool is_reserved_call(const to_client::RemoteCall& call) {
  return call.view_id == race_calls::kViewId &&
         (call.method == race_calls::kFG || call.method == race_calls::kFruitPickedRPC);
}

}  // namespace

// One method per client message. Each checks everything before it changes anything.
struct RoomCore::Handler {
  RoomCore& core;
  ConnectionId id;
  // Dead once Connect's refuse or core.drop has erased the connection, so a handler must return at
  // once after either.
  Connection& connection;

  const RoomCoreSettings& limits() const { return core.settings_; }

  // Answers the client itself when it is already in a room, so a handler that gets false has
  // nothing left to do but return.
  bool require_master_server(Operation operation) {
    if (!connection.room.empty()) {
      core.fail(id, operation, ErrorCode::NotInLobbyOrMaster, "already in a room");
      return false;
    }
    return true;
  }

  // Sends the NotInRoom answer itself. Handlers that should stay silent outside a room, such as
  // Stream and SetNickname, ask room_of directly.
  Room* require_room(Operation operation, Member** member = nullptr) {
    Room* room = core.room_of(id, member);
    if (room == nullptr) core.fail(id, operation, ErrorCode::NotInRoom, "not in a room");
    return room;
  }

  void operator()(const to_server::Connect& m) {
    if (connection.authenticated) return;  // a repeated Connect changes nothing
    // Erases the connection after the answer, so each use below returns straight away. The client
    // has to open a new connection to try again.
    auto refuse = [&](DisconnectCause cause, std::string message) {
      core.send(id, to_client::ConnectRefused{cause, std::move(message)});
      core.connections_.erase(id);
    };
    // A server set up without an app id accepts any.
    if (!core.settings_.app_id.empty() && m.app.app_id != core.settings_.app_id) {
      return refuse(DisconnectCause::InvalidAppSettings, "unknown app id");
    }
    // Refusing newlines here is what keeps the keys of room_key unambiguous.
    if (m.app.app_version.empty() || m.app.app_version.size() > 64 ||
        m.app.app_version.find('\n') != std::string::npos) {
      return refuse(DisconnectCause::InvalidAppSettings, "bad app version");
    }
    auto user = core.tickets_.verify(m.ticket, core.clock_.now_ms());
    if (!user) {
      // An expired session gets its own cause; every other failure of the check is reported as
      // invalid authentication.
      const bool expired = user.error().kind == backend::ErrorKind::SessionExpired;
      return refuse(expired ? DisconnectCause::AuthenticationTicketExpired : DisconnectCause::InvalidAuthentication,
                    user.error().message);
    }
    connection.authenticated = true;
    // The id comes from the verified ticket, and admission, places and rejoining all rely on it to
    // tell users apart.
    connection.user_id = user.value();
    connection.app_version = m.app.app_version;
    connection.timeout_ms = std::clamp(m.disconnect_timeout_ms, core.settings_.min_disconnect_timeout_ms,
                                       core.settings_.max_disconnect_timeout_ms);
    if (core.settings_.directory != nullptr) {
      // Must come before sync_presence, which takes a user without an entry in users_ to be gone.
      core.users_[connection.user_id].insert(id);
      core.sync_presence(connection.user_id);
    }
    core.send(id, to_client::Connected{connection.user_id, core.server_time_ms()});
  }

  void operator()(const to_server::AcceptRedirects&) { connection.accepts_redirects = true; }

  // Where this connection's transport reaches the shard the directory names.
  std::string redirect_address(const std::string& address) const {
    auto contact = directory::parse_contact(address);
    return connection.websocket ? std::move(contact.websocket) : std::move(contact.enet);
  }

  // A room this shard lacks may be on another: a client that can follow is sent there.
  bool redirected(Operation operation, const std::string& name) {
    auto* directory = core.settings_.directory;
    if (directory == nullptr || !connection.accepts_redirects) return false;
    const auto found = directory->find_room(connection.app_version, name);
    // This shard has just looked and found no such room, so an entry naming this shard must not
    // send the client back here in a circle.
    if (!found.value || found.value->id == directory->shard().id) return false;
    core.send(id, to_client::Redirect{redirect_address(found.value->address), operation, name});
    return true;
  }

  void operator()(const to_server::SetDisconnectTimeout& m) {
    connection.timeout_ms =
        std::clamp(m.ms, core.settings_.min_disconnect_timeout_ms, core.settings_.max_disconnect_timeout_ms);
  }

  void operator()(const to_server::Ping& m) {
    // Pings are answered even before authentication, and since receive has already noted the time,
    // they also keep a watched connection alive.
    core.send(id, to_client::Pong{m.client_time_ms, core.server_time_ms()});
  }

  void operator()(const to_server::JoinLobby&) {
    if (!require_master_server(Operation::JoinLobby)) return;
    connection.in_lobby = true;
    core.send(id, to_client::LobbyJoined{});
  }

  void operator()(const to_server::LeaveLobby&) {
    // Leaving a lobby one is not in gets no answer at all, not an error.
    if (!connection.in_lobby) return;
    connection.in_lobby = false;
    core.send(id, to_client::LobbyLeft{});
  }

  void operator()(const to_server::CreateRoom& m) {
    if (!require_master_server(Operation::CreateRoom)) return;
    const auto& o = m.options;
    const auto invalid = [&](std::string why) { core.fail(id, Operation::CreateRoom, ErrorCode::InvalidArgument, why); };
    if (m.name.size() > limits().max_name_length) return invalid("room name too long");
    // Zero is accepted and means no limit on players.
    if (o.max_players < 0 || o.max_players > limits().max_players_cap) return invalid("bad maximum of players");
    // -1 keeps inactive players for the room's lifetime, 0 removes a leaver at once, and a
    // positive value is a wait in milliseconds.
    if (o.player_ttl_ms < -1) return invalid("bad player time-to-live");
    if (o.expected_users.size() > limits().max_expected_users) return invalid("too many expected users");
    if (o.max_players > 0 && static_cast<int>(o.expected_users.size()) > o.max_players) {
      return invalid("more expected users than places");
    }
    // Room's constructor takes the properties without checking them, so the limits have to be
    // applied here.
    if (!fits_properties(o.custom_properties, limits().room)) {
      return core.refused_at_limit(id, Operation::CreateRoom, "room properties too large");
    }
    if (!core.may_take_place(id, connection, Operation::CreateRoom)) return;
    if (core.rooms_.size() >= limits().max_rooms) {
      return core.refused_at_limit(id, Operation::CreateRoom, "this shard holds its most rooms");
    }
    auto* directory = core.settings_.directory;
    std::string name = m.name;
    if (name.empty()) {
      name = "room-" + std::to_string(core.next_room_order_);
      if (directory != nullptr) name += "-" + directory->shard().id;  // unique across shards
    }
    const auto key = core.room_key(connection.app_version, name);
    // Claiming the name changes the directory, so it is the last check: no later refusal can leave
    // a claimed name without a room. This shard's own rooms are looked at first, and only an
    // answer of Taken refuses.
    const auto taken = [&] {
      return core.rooms_.count(key) != 0 ||
             (directory != nullptr &&
              directory->claim_room_name(connection.app_version, name) == directory::NameClaim::Taken);
    };
    if (taken()) {
      return core.fail(id, Operation::CreateRoom, ErrorCode::RoomAlreadyExists, "a room of that name exists");
    }
    auto room = std::make_unique<Room>(name, connection.app_version, o, core.next_room_order_++);
    // Taken before the pointer is moved into the map; the Room itself stays where it is on the
    // heap, so the reference holds.
    Room& r = *room;
    core.rooms_.emplace(key, std::move(room));
    // Must be set before enter_room, whose sync_waiting reads the creation time when it offers the
    // room.
    if (directory != nullptr) core.created_ms_[key] = core.clock_.now_ms();
    core.note_room_usage(r);
    Member& member = core.add_member(r, id, connection);
    core.enter_room(id, r, member, true, false);
  }

  void operator()(const to_server::JoinRoom& m) {
    if (!require_master_server(Operation::JoinRoom)) return;
    const auto it = core.rooms_.find(core.room_key(connection.app_version, m.name));
    if (it == core.rooms_.end()) {
      if (redirected(Operation::JoinRoom, m.name)) return;
      return core.fail(id, Operation::JoinRoom, ErrorCode::RoomDoesNotExist, "no room of that name");
    }
    Room& room = *it->second;
    const auto verdict = room.admission(connection.user_id);
    if (verdict != ErrorCode::Ok) return core.fail(id, Operation::JoinRoom, verdict, std::string(error_code_name(verdict)));
    // Asked after admission, so a join that the room refuses anyway does not cost a question to
    // the directory.
    if (!core.may_take_place(id, connection, Operation::JoinRoom)) return;
    Member& member = core.add_member(room, id, connection);
    core.enter_room(id, room, member, false, false);
  }

  void operator()(const to_server::RejoinRoom& m) {
    if (!require_master_server(Operation::RejoinRoom)) return;
    const auto it = core.rooms_.find(core.room_key(connection.app_version, m.name));
    if (it == core.rooms_.end()) {
      if (redirected(Operation::RejoinRoom, m.name)) return;
      return core.fail(id, Operation::RejoinRoom, ErrorCode::RoomDoesNotExist, "no room of that name");
    }
    Room& room = *it->second;
    // The player is found by its verified user id, so a client cannot claim another's place by
    // naming an actor number.
    Member* member = room.find_user(connection.user_id);
    if (member == nullptr) {
      return core.fail(id, Operation::RejoinRoom, ErrorCode::NotInactiveInRoom, "not a player of that room");
    }
    if (!member->player.inactive) {
      return core.fail(id, Operation::RejoinRoom, ErrorCode::AlreadyActiveInRoom, "already active in that room");
    }
    // No admission or place check is needed: the inactive player has kept its place, so it may
    // return to a closed or full room. It must be active again before enter_room elects a master
    // and lists the receivers.
    room.reactivate(member->player.actor, id);
    core.enter_room(id, room, *member, false, true);
  }

  void operator()(const to_server::JoinRandomRoom&) {
    if (!require_master_server(Operation::JoinRandomRoom)) return;
    if (!core.may_take_place(id, connection, Operation::JoinRandomRoom)) return;
    // True means that the client has been answered, whatever the outcome. False means the
    // directory could not be reached, and the scan below takes over.
    if (core.settings_.directory != nullptr && connection.accepts_redirects && join_random_anywhere()) return;
    Room* best = nullptr;
    for (auto& [key, room] : core.rooms_) {
      if (room->app_version() != connection.app_version || !room->options().visible) continue;
      // Asked for this very user, so a room whose last place is reserved for it is a match.
      if (room->admission(connection.user_id) != ErrorCode::Ok) continue;
      // The lowest creation order wins, which fills the oldest room first.
      if (best == nullptr || room->creation_order() < best->creation_order()) best = room.get();
    }
    if (best == nullptr) {
      return core.fail(id, Operation::JoinRandomRoom, ErrorCode::NoRandomMatchFound, "no open room");
    }
    Member& member = core.add_member(*best, id, connection);
    core.enter_room(id, *best, member, false, false);
  }

  // The oldest waiting room of any shard: joined here, or the client is redirected to its shard.
  // Returns false, having done nothing, when the directory did not answer: this shard's rooms serve.
  bool join_random_anywhere() {
    auto& directory = *core.settings_.directory;
    std::vector<Room*> passed_over;  // this shard's rooms that would not admit this user
    // Rooms that were claimed but not used are offered again if a stranger could still join them.
    // It runs on every way out of the loop, after the user has been dealt with, so the same room
    // is not claimed twice for one request.
    const auto give_back = [&] {
      for (Room* room : passed_over) core.sync_waiting(*room);
    };
    constexpr int kClaims = 4;
    // Bounds the questions put to the directory. After four claims without a match the client is
    // told there is none, even if more rooms are waiting.
    for (int attempt = 0; attempt < kClaims; ++attempt) {
      const auto claim = directory.claim_waiting_room(connection.app_version);
      if (!claim.reachable) {
        give_back();
        return false;
      }
      if (!claim.value) break;
      if (claim.value->host.id != directory.shard().id) {
        core.send(id, to_client::Redirect{redirect_address(claim.value->host.address), Operation::JoinRandomRoom,
                                          claim.value->name});
        give_back();
        return true;
      }
      const auto it = core.rooms_.find(core.room_key(connection.app_version, claim.value->name));
      // The directory named a room that is no longer here. There is nothing to give back, but the
      // attempt still counts.
      if (it == core.rooms_.end()) continue;
      Room& room = *it->second;
      // A room open to strangers may still refuse this user, for example because it is already an
      // inactive player there.
      if (!room.options().visible || room.admission(connection.user_id) != ErrorCode::Ok) {
        passed_over.push_back(&room);
        continue;
      }
      Member& member = core.add_member(room, id, connection);
      core.enter_room(id, room, member, false, false);
      give_back();
      return true;
    }
    give_back();
    core.fail(id, Operation::JoinRandomRoom, ErrorCode::NoRandomMatchFound, "no open room");
    return true;
  }

  void operator()(const to_server::LeaveRoom& m) {
    if (require_room(Operation::LeaveRoom) == nullptr) return;
    // Asking to become inactive has effect only if the room's time-to-live is not 0.
    core.leave_room(id, m.become_inactive);
    core.send(id, to_client::RoomLeft{});
  }

  void operator()(const to_server::SetRoomState& m) {
    Room* room = require_room(Operation::SetRoomState);
    if (room == nullptr) return;
    if (room->master() != connection.actor) {
      return core.fail(id, Operation::SetRoomState, ErrorCode::NotMasterClient, "only the master may do that");
    }
    // Each setting is optional, and one that is absent keeps its value. The message below carries
    // both, to the sender as well.
    if (m.open) room->set_open(*m.open);
    if (m.visible) room->set_visible(*m.visible);
    for (const auto c : room->active_connections()) {
      core.send(c, to_client::RoomStateChanged{room->options().open, room->options().visible});
    }
    // Closing or hiding a room takes it off the waiting list, and the reverse may put it back.
    core.sync_waiting(*room);
    if (m.visible) {
      // Presence names only visible rooms, so a change of visibility alters what is said about
      // every active member, not just the sender.
      for (const auto c : room->active_connections()) core.sync_presence(core.connections_.at(c)->user_id);
    }
  }

  void operator()(const to_server::SetRoomProperties& m) {
    Room* room = require_room(Operation::SetRoomProperties);
    if (room == nullptr) return;
    // Any active member may change properties, not only the master. A refusal leaves the table
    // untouched and the others hear nothing.
    if (!room->apply_properties(m.changes, limits().room)) {
      return core.refused_at_limit(id, Operation::SetRoomProperties, "room properties too large");
    }
    core.note_room_usage(*room);
    for (const auto c : room->active_connections()) {
      // Only the changes are sent, null values included, so a receiver has to treat null as a
      // removal to keep the same table.
      core.send(c, to_client::PropertiesChanged{m.changes, connection.actor});
    }
  }

  void operator()(const to_server::SetNickname& m) {
    if (m.nickname.size() > limits().max_nickname_length) {
      return core.fail(id, Operation::SetNickname, ErrorCode::InvalidArgument, "nickname too long");
    }
    // Kept on the connection even outside a room, because add_member copies it into the next room
    // the client enters.
    connection.nickname = m.nickname;
    Member* member = nullptr;
    Room* room = core.room_of(id, &member);
    if (room == nullptr) return;
    member->player.nickname = m.nickname;
    // Calls entered again, with created false, to hand the recorder the member under its new
    // nickname.
    if (core.recorder_) core.recorder_->entered(*room, *member, false, core.clock_.now_ms());
    for (const auto c : room->active_connections(connection.actor)) {
      core.send(c, to_client::PlayerChanged{room->visible_player(member->player, core.connections_.at(c)->actor)});
    }
  }

  void operator()(const to_server::RemoteCall& m) {
    Room* room = require_room(Operation::RemoteCall);
    if (room == nullptr) return;
    if (m.method.empty() || m.method.size() > limits().max_method_length) {
      return core.fail(id, Operation::RemoteCall, ErrorCode::InvalidArgument, "bad method name");
    }
    // The sender's number comes from the connection and the time is stamped once, so every
    // receiver and the cached copy carry the same values.
    const to_client::RemoteCall call{connection.actor, m.view_id, m.method, m.args, core.server_time_ms()};
    // Only a call that is relayed goes on the race's record, and before anyone hears it.
    const auto record = [&] {
      if (core.recorder_) core.recorder_->relaying(*room, connection.user_id, call);
    };
    switch (m.target) {
      case RpcTarget::All:
      case RpcTarget::Others:
        record();
        // All and Others are relayed alike: the sender gets no echo of its call for either.
        for (const auto c : room->active_connections(connection.actor)) core.send(c, call);
        break;
      case RpcTarget::MasterClient:
        record();
        // A master calling itself gets nothing back. The lookup cannot fail here, because an
        // election follows each departure and the sender is active, so the room has an active
        // master.
        if (room->master() != connection.actor) core.send(room->find(room->master())->connection, call);
        break;
      case RpcTarget::AllBufferedViaServer:
        // Buffered before it is relayed, so a call that does not fit is neither recorded nor heard
        // by anyone.
        if (!room->cache_call(call, limits().room, is_reserved_call(call))) {
          return core.refused_at_limit(id, Operation::RemoteCall, "the room's buffer is full");
        }
        core.note_room_usage(*room);
        [[fallthrough]];
      case RpcTarget::AllViaServer:
        record();
        // The sender is included, so it sees its own call in the server's order among everyone
        // else's.
        for (const auto c : room->active_connections()) core.send(c, call);
        break;
    }
  }

  void operator()(const to_server::RaiseEvent& m) {
    Room* room = require_room(Operation::RaiseEvent);
    if (room == nullptr) return;
    // Events are not cached, so someone who joins later does not get them.
    const to_client::Event event{connection.actor, m.code, m.content, core.server_time_ms()};
    switch (m.receivers) {
      case EventReceivers::Others:
        for (const auto c : room->active_connections(connection.actor)) core.send(c, event);
        break;
      case EventReceivers::All:
        for (const auto c : room->active_connections()) core.send(c, event);
        break;
      case EventReceivers::MasterClient:
        // Unlike a remote call to the master, an event raised by the master does come back to it.
        core.send(room->find(room->master())->connection, event);
        break;
    }
  }

  void operator()(const to_server::Instantiate& m) {
    Room* room = require_room(Operation::Instantiate);
    if (room == nullptr) return;
    NetworkedObject object = m.object;
    // Whatever owner the client wrote is replaced, since ownership decides who may stream to or
    // destroy the object.
    object.owner = connection.actor;
    // If kViewIdsPerActor were 1000, actor 2 could use 2001 to 2999: 2000 has remainder 0, and
    // 3000 belongs to actor 3. Ids from different actors therefore cannot collide.
    if (object.view_id / kViewIdsPerActor != connection.actor || object.view_id % kViewIdsPerActor == 0) {
      return core.fail(id, Operation::Instantiate, ErrorCode::InvalidArgument, "view id outside the sender's range");
    }
    // add_object would overwrite the existing object without a word, so the id has to be free.
    if (room->object(object.view_id) != nullptr) {
      return core.fail(id, Operation::Instantiate, ErrorCode::InvalidArgument, "view id in use");
    }
    if (object.path.empty() || object.path.size() > limits().max_path_length) {
      return core.fail(id, Operation::Instantiate, ErrorCode::InvalidArgument, "bad template path");
    }
    // Read once, so that later joiners get the same creation time from the cache as those present
    // now.
    const auto now = core.server_time_ms();
    if (!room->add_object(object, now, limits().room)) {
      return core.refused_at_limit(id, Operation::Instantiate, "the room's buffer is full");
    }
    core.note_room_usage(*room);
    if (core.recorder_) core.recorder_->instantiated(*room, connection.user_id, object, now);
    for (const auto c : room->active_connections(connection.actor)) {
      core.send(c, to_client::ObjectCreated{object, now});
    }
  }

  void operator()(const to_server::Destroy& m) {
    Room* room = require_room(Operation::Destroy);
    if (room == nullptr) return;
    const NetworkedObject* object = room->object(m.view_id);
    if (object == nullptr) return core.fail(id, Operation::Destroy, ErrorCode::UnknownView, "no such view");
    // The master may destroy anyone's object, which also covers objects left behind when a room
    // does not clean up after leavers.
    if (object->owner != connection.actor && room->master() != connection.actor) {
      return core.fail(id, Operation::Destroy, ErrorCode::NotOwner, "only the owner or the master may destroy it");
    }
    // `object` points into the room and is dead after this, so the message below uses the id from
    // the request.
    room->remove_object(m.view_id);
    for (const auto c : room->active_connections(connection.actor)) core.send(c, to_client::ObjectDestroyed{m.view_id});
  }

  void operator()(const to_server::Stream& m) {
    // Refused records are dropped without an answer: they come twenty times a second.
    Room* room = core.room_of(id, nullptr);
    if (room == nullptr) return;
    const NetworkedObject* object = room->object(m.view_id);
    // A view with no object belongs to the master if its id lies between 1 and kViewIdsPerActor -
    // 1, a range Instantiate gives to no actor.
    const bool owner = object != nullptr ? object->owner == connection.actor
                                         : (m.view_id > 0 && m.view_id < kViewIdsPerActor && room->master() == connection.actor);
    // Ownership is tested first because accept_stream_sequence stores the number: a stranger's
    // high sequence would otherwise block the owner's records.
    if (!owner || !room->accept_stream_sequence(m.view_id, m.sequence)) return;
    const to_client::Stream record{connection.actor, m.view_id, m.sequence, m.values, core.server_time_ms()};
    if (core.recorder_) core.recorder_->streamed(*room, connection.user_id, m.view_id, m.sequence, m.values, record.server_time_ms);
    for (const auto c : room->active_connections(connection.actor)) core.send(c, record);
  }

  void operator()(const to_server::FindFriends& m) {
    if (m.user_ids.size() > limits().max_friend_queries) {
      return core.fail(id, Operation::FindFriends, ErrorCode::InvalidArgument, "too many user ids");
    }
    to_client::FriendList answer;
    for (const auto& user : m.user_ids) {
      FriendInfo info{user, false, {}};
      // Every connection is scanned for each id asked, which is why the number of ids is limited
      // above.
      for (const auto& [other_id, other] : core.connections_) {
        if (!other->authenticated || other->user_id != user) continue;
        info.online = true;
        if (!other->room.empty()) {
          const auto room = core.rooms_.find(other->room);
          // Someone in a hidden room shows as online with no room name.
          if (room != core.rooms_.end() && room->second->options().visible) info.room = room->second->name();
        }
      }
      answer.friends.push_back(std::move(info));
    }
    // Users on other shards, as the directory has them; what this shard knows comes first.
    if (auto* directory = core.settings_.directory) {
      const auto places = directory->presence(m.user_ids);
      // If the directory gives no answer the list is empty and what this shard knows stands alone.
      for (const auto& place : places.value.value_or(std::vector<directory::Presence>{})) {
        for (auto& info : answer.friends) {
          if (info.user_id != place.user_id) continue;
          info.online = true;
          if (info.room.empty()) info.room = place.room;
        }
      }
    }
    core.send(id, answer);
  }

  // The player is left inactive if its room allows that, so it can rejoin. The cause is not sent,
  // since the client asked for this itself.
  void operator()(const to_server::Disconnect&) { core.drop(id, false, DisconnectCause::DisconnectByClientLogic); }
};

void RoomCore::receive(ConnectionId id, const ClientMessage& message) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  ++messages_in_;
  Connection& connection = *it->second;
  const auto now = clock_.now_ms();
  // Noted before the rate check, so a client that sends too much is not also taken for a silent
  // one.
  connection.last_heard_ms = now;
  // Disconnect is exempt, so a client over its limit can still leave properly.
  if (!std::holds_alternative<to_server::Disconnect>(message) && !within_rate(connection, message, now)) {
    // Refused streams and repeated refusals within a window are only counted; the first other
    // message refused in a window gets an answer.
    if (std::holds_alternative<to_server::Stream>(message) || connection.window_refusal_answered) {
      ++refused_at_limits_;
      return;
    }
    connection.window_refusal_answered = true;
    return refused_at_limit(id, operation_of(message), "sending too fast");
  }
  const bool allowed_before_connect = std::holds_alternative<to_server::Connect>(message) ||
                                      std::holds_alternative<to_server::Ping>(message) ||
                                      std::holds_alternative<to_server::Disconnect>(message) ||
                                      std::holds_alternative<to_server::SetDisconnectTimeout>(message);
  if (!connection.authenticated && !allowed_before_connect) {
    // Nothing but Connect means anything before the ticket has been checked.
    fail(id, Operation::Unknown, ErrorCode::NotConnected, "connect first");
    return;
  }
  // The handler may erase the connection, so nothing after this may use the reference.
  std::visit(Handler{*this, id, connection}, message);
}

}  // namespace duelrun::room
