// One room: its players, options, properties, networked objects and the cache replayed to joiners.
// The admission and master rules live here so that the core only routes messages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/room/room_messages.h"

namespace duelrun::room {

using ConnectionId = std::uint64_t;

struct Member {
  Player player;                 // player.user_id is always the real one here
  ConnectionId connection = 0;   // 0 while inactive
  std::int64_t inactive_since_ms = 0;
};

// Messages a later joiner must see, in the order the server relayed them.
struct CachedMessage {
  ActorNumber sender = 0;
  ViewId view_id = 0;
  std::variant<to_client::ObjectCreated, to_client::RemoteCall> message;
  std::size_t bytes = 0;  // footprint of the message
  bool reserved = false;  // a call of its sender's own that the reserve is for
};

// How much a room may keep. A refused change leaves the room as it was.
struct RoomLimits {
  std::size_t max_properties = 256;
  std::size_t max_property_bytes = 64 * 1024;
  std::size_t max_cached_messages = 4096;
  std::size_t max_cached_bytes = 1024 * 1024;
  // Of those, kept for each member's own reserved calls (a race's finish and fruit claims) that
  // no other sender can take: a flood by one member never leaves the other without room for
  // its finish. A member's share is at most an eighth of the bounds divided among the members.
  // Not an equal split: a member's reserved calls use the rest like anything else.
  std::size_t reserved_calls = 256;
  std::size_t reserved_call_bytes = 32 * 1024;
};

// Whether a table of room properties stays within the limits.
bool fits_properties(const Map& properties, const RoomLimits& limits);

class Room {
 public:
  // The options' custom properties must already be within the limits (see fits_properties).
  Room(std::string name, std::string app_version, RoomOptions options, std::uint64_t creation_order);

  const std::string& name() const { return name_; }
  const std::string& app_version() const { return app_version_; }
  const RoomOptions& options() const { return options_; }
  std::uint64_t creation_order() const { return creation_order_; }
  ActorNumber master() const { return master_; }

  // Ok, or why `user_id` may not join (not rejoin) this room now.
  ErrorCode admission(const std::string& user_id) const;

  Member& add_member(const std::string& user_id, const std::string& nickname, ConnectionId connection);
  Member* find(ActorNumber actor);
  Member* find_user(const std::string& user_id);
  const std::vector<Member>& members() const { return members_; }
  std::vector<ConnectionId> active_connections(ActorNumber except = 0) const;
  bool has_active_members() const;

  void make_inactive(ActorNumber actor, std::int64_t now_ms);
  void reactivate(ActorNumber actor, ConnectionId connection);
  // Removes the member and, with cleanup, its objects and cached calls; returns the views destroyed.
  std::vector<ViewId> remove_member(ActorNumber actor);
  // Members whose time-to-live has run out at `now_ms`.
  std::vector<ActorNumber> expired_members(std::int64_t now_ms) const;

  // The lowest active actor becomes master when the master is gone or inactive; returns true if
  // the master changed.
  bool elect_master();

  void set_open(bool open) { options_.open = open; }
  void set_visible(bool visible) { options_.visible = visible; }
  // Null values remove their keys. Returns false, changing nothing, if the table would hold more
  // keys or bytes than `limits` allow.
  bool apply_properties(const Map& changes, const RoomLimits& limits);
  std::size_t property_bytes() const { return property_bytes_; }

  // Snapshot as `viewer` may see it: other players' user ids only when the room publishes them.
  RoomSnapshot snapshot(ActorNumber viewer) const;
  Player visible_player(const Player& player, ActorNumber viewer) const;

  // Networked objects.
  const NetworkedObject* object(ViewId view_id) const;
  // The creation stays in the cache while the object lives. Both return false, changing nothing,
  // when the cache would hold more messages or bytes than `limits` allow.
  bool add_object(const NetworkedObject& object, std::int64_t server_time_ms, const RoomLimits& limits);
  void remove_object(ViewId view_id);
  // `reserved`: one of the sender's own calls that its reserve is for.
  bool cache_call(const to_client::RemoteCall& call, const RoomLimits& limits, bool reserved = false);
  const std::vector<CachedMessage>& cache() const { return cache_; }
  std::size_t cache_bytes() const { return cache_bytes_; }

  // Newest-wins for streams: true if `sequence` is newer than the last one seen for this view.
  bool accept_stream_sequence(ViewId view_id, std::uint32_t sequence);

 private:
  // Whether `bytes` more of `sender`'s fit beside what the other members' reserves still hold back.
  bool fits_cache(std::size_t bytes, const RoomLimits& limits, ActorNumber sender) const;
  template <class Pred>
  void erase_cached(Pred pred) {
    for (const auto& c : cache_)
      if (pred(c)) {
        cache_bytes_ -= c.bytes;
        if (c.reserved) {
          auto& used = reserved_used_[c.sender];
          --used.first;
          used.second -= c.bytes;
        }
      }
    cache_.erase(std::remove_if(cache_.begin(), cache_.end(), pred), cache_.end());
  }

  std::string name_;
  std::string app_version_;
  RoomOptions options_;
  std::uint64_t creation_order_;
  std::vector<Member> members_;  // by actor number
  ActorNumber next_actor_ = 1;
  ActorNumber master_ = 0;
  std::map<ViewId, NetworkedObject> objects_;
  std::vector<CachedMessage> cache_;
  std::size_t cache_bytes_ = 0;
  std::size_t property_bytes_ = 0;
  std::map<ViewId, std::uint32_t> stream_sequences_;
  std::map<ActorNumber, std::pair<std::size_t, std::size_t>> reserved_used_;  // cached reserved calls, bytes
};

}  // namespace duelrun::room
