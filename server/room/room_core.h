// The room service's logic, shared by the in-process transport and the ENet daemon.
// A transport opens a connection per client, feeds it messages and delivers what the core sends.
//
// Invariants (tests/room holds each of them to account):
//  - Identity. A connection has no user until a Connect message carries a session ticket that the
//    back-end's signing key verifies and that has not expired; the user id is the ticket's, never a
//    claim of the client. Refused connections get ConnectRefused and are forgotten. Every message
//    from a room member is attributed to the member's actor number, whatever it says.
//  - Rooms. Names are unique per app version. Join by name is refused when the room is absent,
//    closed, full, reserved for expected users who have not arrived, or already holds the user
//    (active: AlreadyActiveInRoom; inactive: it must rejoin). Join random takes the oldest visible,
//    open room that would admit the user. Actor numbers start at 1 and are never reused in a room.
//  - Leaving. An explicit leave without "inactive", or a leave from a room whose player TTL is 0,
//    removes the player; otherwise (and always for a dropped connection) the player stays inactive
//    for the TTL, may rejoin under its actor number, and is removed when the TTL runs out. A removed
//    player takes its networked objects and its cached calls with it (cleanup_cache_on_leave). A
//    room without any player, active or inactive, is gone.
//  - Master. The room always has an active master while it has an active player: the lowest active
//    actor number takes over when the master leaves or goes inactive, and everyone is told.
//  - Order. Each connection receives messages in the order the core produced them. A joiner gets
//    RoomJoined, then the cache (object creations and calls buffered via the server, in relay order),
//    then whatever happens afterwards. Calls buffered via the server also come back to their sender,
//    so every member runs them in the same, server-chosen order. Every relayed call, event, object
//    and stream record carries the server time at which it was relayed.
//  - Streams are the only unreliable messages: the core relays a record only if it is newer than the
//    last one of its view (newest wins), only from the view's owner (the master for scene views),
//    and never stores or resends one.
//  - Liveness. A connection opened with watch_liveness is dropped when nothing arrived from it for
//    its disconnect time-out (ServerTimeout); other transports report drops through close().
//  - Bounds. A room keeps at most limits.room of properties and of cached messages, a user holds
//    places in at most max_rooms_per_user rooms, and a connection sends at most max_messages_per_second and max_bytes_per_second (one-second
//    windows); beyond them a message is refused. Over the rate, only the first refused message of
//    a window is answered (streams never are), so that a flood is not answered by a flood.
//  - Races. With a record sink, every room whose players relay a finish call ("FG") is recorded
//    under an instance id of its own, with the verdicts of what the room saw (RaceRecorder: a
//    race or none, confirmed finishes, each runner's movement); the sink has the record before
//    any phone hears the call. A room's buffer keeps a reserve for each member's own finish and
//    fruit calls that no other member's calls can take (RoomLimits::reserved_calls).
//  - Refusals never change state: a refused operation answers OperationFailed and nothing else.
//  - Shards. With a directory (RoomCoreSettings::directory) this core is one shard of several: room
//    names are unique across shards; a room waits in the directory's quick-match list while a
//    stranger could join it at random; a random join takes the oldest waiting room of any shard, and
//    a join or rejoin by name finds the room on any shard. A room on another shard is answered with
//    Redirect, and only to clients that sent AcceptRedirects (others see this shard's rooms alone).
//    The friends query answers from the users' presence on every shard. While the directory is
//    unreachable the shard serves its own rooms as a lone one. Without a directory nothing of this
//    exists and no client is ever redirected.
// Not thread-safe: one thread (the daemon's network thread, or the game's main loop) drives it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "protocol/backend/race_record.h"
#include "protocol/clock.h"
#include "server/directory/directory.h"
#include "server/room/race_recorder.h"
#include "server/room/room.h"
#include "server/tickets/session_tickets.h"

namespace duelrun::room {


struct RoomCoreSettings {
  std::string app_id;  // clients must present this app id; empty accepts any
  std::size_t max_name_length = 128;
  int max_players_cap = 255;
  std::size_t max_nickname_length = 64;
  std::size_t max_method_length = 64;
  std::size_t max_path_length = 128;
  std::size_t max_expected_users = 16;
  std::size_t max_friend_queries = 256;
  std::int32_t min_disconnect_timeout_ms = 1000;
  std::int32_t max_disconnect_timeout_ms = 600000;
  // What one room may keep and one connection may send; each bound is at least four times what a
  // ten-minute bot race uses. Measured with duelrun-sim race (RoomCoreStats::peak): the master lays
  // networked tiles, obstacles and fruit all race long; about 50 live objects stay cached while
  // the buffered fruit calls grow by 1.4 a second, so the longest bot race (349 s) peaked at 543
  // cached messages of 108 kB, and ten minutes make about 900 of 185 kB. Properties: 2 of 200
  // bytes. A phone sends at most 61 messages and 18 kB in a second (race, hub and challenge alike).
  RoomLimits room;  // 256 properties of 64 kB, 4,096 cached messages of 1 MB
  // Rooms in which one user holds a place, active or inactive. A phone holds one at a time
  // (measured in races, challenges and a dropped phone's return alike). With a directory the
  // count is the user's places on every shard; while the directory is out of reach, this
  // shard's own (and on_places_unknown hears of it).
  std::size_t max_rooms_per_user = 8;
  std::function<void()> on_places_unknown;
  // Rooms one core (one shard) holds at most; a create beyond it is refused.
  std::size_t max_rooms = 2000;
  std::uint32_t max_messages_per_second = 1000;
  std::size_t max_bytes_per_second = 256 * 1024;
  // Operator diagnostics: never given tickets or message contents.
  std::function<void(std::string_view)> log;
  // Where the records of races go (RaceRecorder); none are kept without one. Not owned.
  backend::RaceRecordSink* race_records = nullptr;
  // This shard's handle of the directory, when the service runs as several shards. Not owned; used
  // from the core's thread only. Null: a lone shard.
  directory::ShardDirectory* directory = nullptr;
  // With a directory: how often the core beats (publishing its connections as its load), and how
  // often it offers every room a stranger could join again, so that a room taken from the waiting
  // list by a phone that never arrived waits again.
  std::int64_t heartbeat_every_ms = 1000;
  std::int64_t reoffer_every_ms = 2000;
};

// The most any room held and any connection sent in one window, since the core started.
struct RoomCoreUsage {
  std::size_t cached_messages = 0;
  std::size_t cached_bytes = 0;
  std::size_t properties = 0;
  std::size_t property_bytes = 0;
  std::uint32_t messages_per_second = 0;
  std::size_t bytes_per_second = 0;
  std::size_t rooms_per_user = 0;
};

struct RoomCoreStats {
  std::size_t connections = 0;
  std::size_t rooms = 0;
  std::uint64_t messages_in = 0;
  std::uint64_t messages_out = 0;
  RoomCoreUsage peak;
  std::uint64_t refused_at_limits = 0;  // messages refused by a bound of RoomCoreSettings::room or the rates
  std::uint64_t places_unknown = 0;     // places counted on this shard alone: the directory did not answer
  RaceRecorderStats races;  // with a record sink
};

class RoomCore {
 public:
  using Sink = std::function<void(const ServerMessage&)>;

  RoomCore(const backend::SessionTickets& tickets, const SharedClock& clock, RoomCoreSettings settings);
  ~RoomCore();
  RoomCore(const RoomCore&) = delete;
  RoomCore& operator=(const RoomCore&) = delete;

  // The sink receives every message for this connection, synchronously, from inside the core's calls.
  // After it receives ConnectRefused or Disconnected the connection is gone and the transport closes it.
  // `websocket`: the connection is a WebSocket one, which a redirect sends to the other shard's
  // WebSocket endpoint rather than to its ENet address.
  ConnectionId open(Sink sink, bool watch_liveness, bool websocket = false);
  void receive(ConnectionId connection, const ClientMessage& message);
  // The transport lost the connection (or the client said goodbye): the player drops out of its room.
  void close(ConnectionId connection);
  // Time-outs of connections and of inactive players. Call it often (every few milliseconds).
  void tick();

  // Makes this core a shard of `directory`'s service (see RoomCoreSettings::directory), for
  // transports that learn the shard's address only once bound. Before any connection opens.
  void attach_directory(directory::ShardDirectory* directory) { settings_.directory = directory; }

  std::int64_t server_time_ms() const { return clock_.now_ms(); }
  // The client's own disconnect time-out, for transports that enforce it themselves.
  std::int32_t disconnect_timeout_ms(ConnectionId connection) const;
  RoomCoreStats stats() const;

 private:
  struct Connection;
  struct Handler;

  void send(ConnectionId to, const ServerMessage& message);
  void fail(ConnectionId to, Operation operation, ErrorCode code, std::string message);
  void drop(ConnectionId id, bool send_goodbye, DisconnectCause cause);
  void enter_room(ConnectionId id, Room& room, Member& member, bool created, bool rejoined);
  void leave_room(ConnectionId id, bool become_inactive);
  void remove_player(Room& room, ActorNumber actor);
  void after_master_change(Room& room);
  void forget_room_if_empty(const std::string& key);
  bool within_rate(Connection& connection, const ClientMessage& message, std::int64_t now_ms);
  void note_room_usage(const Room& room);
  void refused_at_limit(ConnectionId to, Operation operation, std::string message);
  // Whether the connection's user may take one more place, refusing `operation` if not.
  bool may_take_place(ConnectionId id, const Connection& connection, Operation operation);
  Member& add_member(Room& room, ConnectionId id, const Connection& connection);
  Room* room_of(ConnectionId id, Member** member);
  std::string room_key(std::string_view app_version, std::string_view name) const;
  void log(std::string_view text) const;
  // With a directory: keeps the room's place on the waiting list and the user's presence current.
  void sync_waiting(const Room& room);
  void sync_presence(const std::string& user_id);
  void sync_directory(std::int64_t now);

  const backend::SessionTickets& tickets_;
  const SharedClock& clock_;
  RoomCoreSettings settings_;
  std::unique_ptr<RaceRecorder> recorder_;  // null without settings_.race_records
  std::map<ConnectionId, std::unique_ptr<Connection>> connections_;
  std::map<std::string, std::unique_ptr<Room>> rooms_;  // by room_key
  ConnectionId next_connection_ = 1;
  std::uint64_t next_room_order_ = 1;
  std::uint64_t messages_in_ = 0;
  std::uint64_t messages_out_ = 0;
  std::map<std::string, std::size_t> places_;  // rooms holding each user, active or inactive
  RoomCoreUsage peak_;
  std::uint64_t refused_at_limits_ = 0;
  std::uint64_t places_unknown_ = 0;
  // With a directory only.
  std::map<std::string, std::int64_t> waiting_since_;  // rooms on the waiting list, by key: created at
  std::map<std::string, std::int64_t> created_ms_;     // every room, by key
  std::map<std::string, std::set<ConnectionId>> users_;  // authenticated connections by user
  std::map<std::string, std::string> presence_said_;   // what the directory holds for each user here
  std::int64_t last_heartbeat_ms_ = 0;
  std::int64_t last_reoffer_ms_ = 0;
};

}  // namespace duelrun::room
