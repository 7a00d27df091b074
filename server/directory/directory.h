// Where things are when the room and chat services run as several shards: which shards are
// alive and how loaded, which shard hosts each room, which rooms wait for a quick-match
// opponent, which shards a user is connected to, and a mailbox per shard for messages that
// must reach a user on another shard.
//
// Two levels:
//  - Directory: the shared store (in memory for shards of one process, or a network store that
//    several daemons share). Thread-safe. Registers shards and answers deployment-wide queries
//    (the back-end's choice of a shard for a phone).
//  - ShardDirectory: one shard's handle, returned by Directory::register_shard. Everything the
//    shard writes goes through it and belongs to it.
//
// Threading and time. A ShardDirectory is used by one thread at a time: its shard's network
// loop, which must keep ticking. So every call returns within a bounded time: at once for the
// in-memory store; within the implementation's time-out (a few milliseconds) for a network
// store, and at once while that store is known to be unreachable. Writes (heartbeat, release,
// offer, withdraw, presence, post) may be queued and applied later, but in the order the handle
// made them, and the handle's own later reads see them. Reads say whether the store answered:
// `reachable == false` means "unknown", and the shard then falls back on what it knows itself
// (its own rooms and connections), so a lost store degrades every shard to a lone one.
//
// Liveness. A shard is alive while its last heartbeat (or registration) is younger than the
// store's time-to-live. The entries of a shard that is not alive are invisible to every query
// and claim: a dead shard's rooms are never matched, found or counted, and its users read as
// offline. A later heartbeat makes them visible again (an implementation that lost its data
// rewrites them from the handle, which keeps what its shard wrote). Destroying the handle
// unregisters the shard and drops its entries at once.
//
// Names. Room names are unique per app version across every alive shard; an app version and a
// room name may hold any bytes. User ids are the back-end's player ids.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duelrun::directory {

enum class Service : std::uint8_t { Room, Chat };
std::string_view service_name(Service service);

struct ShardInfo {
  std::string id;       // unique in the deployment
  Service service = Service::Room;
  std::string address;  // where phones connect, "host:port" (opaque to the directory)
  std::uint32_t load = 0;  // connections it serves, from its last heartbeat
  bool operator==(const ShardInfo&) const = default;
};

// What a read found; `value` is empty when nothing matched or when the store was unreachable.
template <class T>
struct Found {
  bool reachable = true;
  std::optional<T> value;
};

enum class NameClaim : std::uint8_t {
  Claimed,      // the name is this shard's until it releases it
  Taken,        // an alive shard (possibly this one) holds it
  Unreachable,  // unknown: the store did not answer
};

// A room taken from the waiting list: nobody else can claim it until it is offered again.
struct WaitingRoom {
  std::string name;
  ShardInfo host;
};

// One connection place of a user: the shard it is on and, for room shards, the visible room it
// is in (empty in the lobby or in an invisible room).
struct Presence {
  std::string user_id;
  ShardInfo shard;
  std::string room;
};

class ShardDirectory {
 public:
  virtual ~ShardDirectory() = default;  // unregisters the shard: its entries go at once

  virtual const ShardInfo& shard() const = 0;

  // Keeps the shard alive and publishes its load. Call it at least three times per time-to-live.
  virtual void heartbeat(std::uint32_t load) = 0;

  // Room names (room shards). A shard claims a name before it creates the room and releases it
  // when the room is gone; releasing also withdraws the room from the waiting list.
  virtual NameClaim claim_room_name(std::string_view app_version, std::string_view name) = 0;
  virtual void release_room_name(std::string_view app_version, std::string_view name) = 0;
  // The alive shard hosting the room, this one included.
  virtual Found<ShardInfo> find_room(std::string_view app_version, std::string_view name) = 0;

  // Quick match. A room waits while a stranger could join it at random (visible, open, a place
  // free); `since_ms` orders the waiting list, oldest first (a room keeps its creation time when
  // it is offered again). Offering a waiting room again only updates it.
  virtual void offer_waiting_room(std::string_view app_version, std::string_view name, std::int64_t since_ms) = 0;
  virtual void withdraw_waiting_room(std::string_view app_version, std::string_view name) = 0;
  // Atomically takes the oldest waiting room of the app version on an alive shard, this one
  // included, off the list. The host offers it again if it still has a place after the join.
  virtual Found<WaitingRoom> claim_waiting_room(std::string_view app_version) = 0;

  // Presence, in this shard's service. A shard says once that a user is connected to it (with
  // the room, for room shards; say it again when that changes) and clears it when the user's
  // last connection to it is gone.
  virtual void set_presence(std::string_view user_id, std::string_view room) = 0;
  virtual void clear_presence(std::string_view user_id) = 0;
  // Every place of each user on alive shards of this shard's service, this one included, in the
  // order of `user_ids`; users who are nowhere have no entry.
  virtual Found<std::vector<Presence>> presence(const std::vector<std::string>& user_ids) = 0;

  // Places (room shards): a shard says how many rooms a user holds a place in on it (0: none),
  // and reads the sum over every alive shard, this one included, so that one user's cap on
  // rooms holds across the deployment.
  virtual void set_places(std::string_view user_id, std::size_t places) = 0;
  virtual Found<std::size_t> places(std::string_view user_id) = 0;
  // Mailboxes. post() puts an opaque message into another shard's inbox (the shard encodes it);
  // a message to a shard that is not alive is lost. take_inbox() returns, in posting order per
  // sender, what arrived since the last call; it never waits.
  virtual void post(std::string_view shard_id, std::string message) = 0;
  virtual std::vector<std::string> take_inbox() = 0;
};

class Directory {
 public:
  virtual ~Directory() = default;
  // Registers an alive shard of that id (replacing a registration of the same id) with its load.
  virtual std::unique_ptr<ShardDirectory> register_shard(ShardInfo info) = 0;
  // The alive shard of the service with the least load (ties: the lowest id).
  virtual Found<ShardInfo> least_loaded(Service service) = 0;
  // Every alive shard of the service, by id.
  virtual Found<std::vector<ShardInfo>> shards(Service service) = 0;
};

}  // namespace duelrun::directory
