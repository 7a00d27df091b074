// The rules of a single room: who may join, who is master, what a leaver takes with it.
// Everything here is plain bookkeeping; sending is the core's business.
#include "server/room/room.h"

#include <algorithm>

#include "server/room/footprint.h"

namespace duelrun::room {

// Holds one room's state in memory: members in order of arrival, options, live objects and the
// cache of messages for later joiners. A caller asks admission, then add_member; a member may turn
// inactive and come back under the same actor number, until remove_member takes it out. Objects
// and buffered calls draw on one budget, which fits_cache checks before either is stored and
// erase_cached refunds. Changing the membership does not touch the master, so callers run
// elect_master afterwards.
Room::Room(std::string name, std::string app_version, RoomOptions options, std::uint64_t creation_order)
    : name_(std::move(name)),
      app_version_(std::move(app_version)),
      options_(std::move(options)),
      creation_order_(creation_order),
      property_bytes_(footprint(options_.custom_properties)) {}

bool fits_properties(const Map& properties, const RoomLimits& limits) {
  return properties.size() <= limits.max_properties && footprint(properties) <= limits.max_property_bytes;
}

ErrorCode Room::admission(const std::string& user_id) const {
  // Membership is looked at before anything else, so a user who is already listed gets that answer
  // even when the room is closed or full.
  for (const auto& m : members_) {
    if (m.player.user_id == user_id) return m.player.inactive ? ErrorCode::InactiveInRoom : ErrorCode::AlreadyActiveInRoom;
  }
  if (!options_.open) return ErrorCode::RoomClosed;
  // Zero or less means no limit on players, and places held for expected users then do not matter.
  if (options_.max_players <= 0) return ErrorCode::Ok;
  const auto occupied = static_cast<int>(members_.size());
  if (occupied >= options_.max_players) return ErrorCode::RoomFull;
  // Expected users who have not arrived yet hold a place each; the user may take its own.
  int pending = 0;
  bool expected_self = false;
  for (const auto& expected : options_.expected_users) {
    const bool arrived = std::any_of(members_.begin(), members_.end(),
                                     [&](const Member& m) { return m.player.user_id == expected; });
    if (arrived) continue;
    if (expected == user_id) expected_self = true;
    else ++pending;
  }
  if (expected_self) return ErrorCode::Ok;
  // With max_players 4, two members and two expected users still to come, 2 + 2 >= 4 refuses a
  // stranger although two places are empty.
  if (occupied + pending >= options_.max_players) return ErrorCode::ReservedForOthers;
  return ErrorCode::Ok;
}

Member& Room::add_member(const std::string& user_id, const std::string& nickname, ConnectionId connection) {
  Member member;
  // Actor numbers only go up and are not reused, which also keeps members_ sorted by actor for
  // elect_master.
  member.player.actor = next_actor_++;
  member.player.user_id = user_id;
  member.player.nickname = nickname;
  member.connection = connection;
  members_.push_back(std::move(member));
  // The reference points into a vector, so the next add or removal may invalidate it.
  return members_.back();
}

Member* Room::find(ActorNumber actor) {
  for (auto& m : members_) {
    if (m.player.actor == actor) return &m;
  }
  return nullptr;
}

Member* Room::find_user(const std::string& user_id) {
  for (auto& m : members_) {
    if (m.player.user_id == user_id) return &m;
  }
  return nullptr;
}

std::vector<ConnectionId> Room::active_connections(ActorNumber except) const {
  std::vector<ConnectionId> out;
  for (const auto& m : members_) {
    if (!m.player.inactive && m.player.actor != except) out.push_back(m.connection);
  }
  return out;
}

bool Room::has_active_members() const {
  return std::any_of(members_.begin(), members_.end(), [](const Member& m) { return !m.player.inactive; });
}

void Room::make_inactive(ActorNumber actor, std::int64_t now_ms) {
  if (auto* m = find(actor)) {
    m->player.inactive = true;
    m->connection = 0;
    m->inactive_since_ms = now_ms;
  }
}

void Room::reactivate(ActorNumber actor, ConnectionId connection) {
  if (auto* m = find(actor)) {
    m->player.inactive = false;
    m->connection = connection;
  }
}

std::vector<ViewId> Room::remove_member(ActorNumber actor) {
  members_.erase(std::remove_if(members_.begin(), members_.end(),
                                [&](const Member& m) { return m.player.actor == actor; }),
                 members_.end());
  std::vector<ViewId> destroyed;
  if (!options_.cleanup_cache_on_leave) return destroyed;
  // The ids are collected first because remove_object erases from objects_, which would break this
  // loop.
  for (const auto& [view_id, object] : objects_) {
    if (object.owner == actor) destroyed.push_back(view_id);
  }
  for (const auto view_id : destroyed) remove_object(view_id);
  // Calls on the destroyed views are already gone; this also drops what the leaver sent on views
  // that remain.
  erase_cached([&](const CachedMessage& c) { return c.sender == actor; });
  return destroyed;
}

std::vector<ActorNumber> Room::expired_members(std::int64_t now_ms) const {
  std::vector<ActorNumber> out;
  if (options_.player_ttl_ms < 0) return out;  // inactive players stay for the room's lifetime
  for (const auto& m : members_) {
    if (m.player.inactive && now_ms - m.inactive_since_ms >= options_.player_ttl_ms) out.push_back(m.player.actor);
  }
  return out;
}

bool Room::elect_master() {
  // An active master keeps the role even if a member with a lower actor number comes back.
  const auto* current = find(master_);
  if (current != nullptr && !current->player.inactive) return false;
  ActorNumber next = 0;
  for (const auto& m : members_) {
    if (!m.player.inactive) {
      next = m.player.actor;
      break;
    }
  }
  // With nobody active, master_ keeps its old number until somebody enters and a new election is
  // held.
  if (next == 0 || next == master_) return false;
  master_ = next;
  return true;
}

bool Room::apply_properties(const Map& changes, const RoomLimits& limits) {
  // The changes go into a copy and the limits judge the result, so a full table still accepts one
  // new key if the same call removes another.
  Map updated = options_.custom_properties;
  for (const auto& [key, value] : changes) {
    if (value.is_null()) updated.erase(key);
    else updated[key] = value;
  }
  const std::size_t bytes = footprint(updated);
  if (updated.size() > limits.max_properties || bytes > limits.max_property_bytes) return false;
  options_.custom_properties = std::move(updated);
  property_bytes_ = bytes;
  return true;
}

Player Room::visible_player(const Player& player, ActorNumber viewer) const {
  Player out = player;
  if (!options_.publish_user_ids && player.actor != viewer) out.user_id.clear();
  return out;
}

RoomSnapshot Room::snapshot(ActorNumber viewer) const {
  RoomSnapshot s;
  s.name = name_;
  s.visible = options_.visible;
  s.open = options_.open;
  s.max_players = options_.max_players;
  s.publish_user_ids = options_.publish_user_ids;
  s.player_ttl_ms = options_.player_ttl_ms;
  s.expected_users = options_.expected_users;
  s.custom_properties = options_.custom_properties;
  for (const auto& m : members_) s.players.push_back(visible_player(m.player, viewer));
  s.master = master_;
  return s;
}

const NetworkedObject* Room::object(ViewId view_id) const {
  const auto it = objects_.find(view_id);
  return it == objects_.end() ? nullptr : &it->second;
}

bool Room::fits_cache(std::size_t bytes, const RoomLimits& limits, ActorNumber sender) const {
  const std::size_t members = std::max<std::size_t>(1, members_.size());
  // With the default limits and two members a share is min(256, 4096 / 16) = 256 calls; with four
  // it is 4096 / 32 = 128. In a room of two whose other member has used none, a sender's messages
  // fit until the cache holds 4096 - 256 = 3840.
  const std::size_t share_calls = std::min(limits.reserved_calls, limits.max_cached_messages / (8 * members));
  const std::size_t share_bytes = std::min(limits.reserved_call_bytes, limits.max_cached_bytes / (8 * members));
  std::size_t held_calls = 0, held_bytes = 0;
  for (const auto& m : members_) {
    if (m.player.actor == sender) continue;  // a sender's own reserve holds nothing back from it
    const auto used = reserved_used_.find(m.player.actor);
    const std::size_t calls = used == reserved_used_.end() ? 0 : used->second.first;
    const std::size_t used_bytes = used == reserved_used_.end() ? 0 : used->second.second;
    // The inner min keeps the unsigned subtraction from wrapping: 300 calls used of a share of 256
    // hold back 0.
    held_calls += share_calls - std::min(share_calls, calls);
    held_bytes += share_bytes - std::min(share_bytes, used_bytes);
  }
  return cache_.size() + held_calls < limits.max_cached_messages &&
         cache_bytes_ + held_bytes + bytes <= limits.max_cached_bytes;
}

bool Room::add_object(const NetworkedObject& object, std::int64_t server_time_ms, const RoomLimits& limits) {
  const std::size_t bytes = footprint(object);
  if (!fits_cache(bytes, limits, object.owner)) return false;
  // The view id must be unused: an overwritten object would leave its old creation message in the
  // cache.
  objects_[object.view_id] = object;
  cache_.push_back(CachedMessage{object.owner, object.view_id, to_client::ObjectCreated{object, server_time_ms}, bytes});
  cache_bytes_ += bytes;
  return true;
}

void Room::remove_object(ViewId view_id) {
  objects_.erase(view_id);
  // Forgetting the sequence lets a new object under the same view id start its stream from any
  // number.
  stream_sequences_.erase(view_id);
  // Calls buffered on a view die with it: a joiner must not run them against a missing object.
  erase_cached([&](const CachedMessage& c) { return c.view_id == view_id; });
}

bool Room::cache_call(const to_client::RemoteCall& call, const RoomLimits& limits, bool reserved) {
  const std::size_t bytes = footprint(call);
  if (!fits_cache(bytes, limits, call.sender)) return false;
  cache_.push_back(CachedMessage{call.sender, call.view_id, call, bytes, reserved});
  cache_bytes_ += bytes;
  // The flag has no say in whether the call fits; it only shrinks what is held back from the
  // others on this sender's behalf.
  if (reserved) {
    auto& used = reserved_used_[call.sender];
    ++used.first;
    used.second += bytes;
  }
  return true;
}

bool Room::accept_stream_sequence(ViewId view_id, std::uint32_t sequence) {
  auto [it, inserted] = stream_sequences_.try_emplace(view_id, sequence);
  if (inserted) return true;
  // Serial-number comparison, so a long race survives the counter wrapping.
  if (static_cast<std::int32_t>(sequence - it->second) <= 0) return false;
  // After 4294967295 a sequence of 2 differs by 3 and is accepted; the reverse gives -3 and an
  // equal one 0, both refused.
  it->second = sequence;
  return true;
}

}  // namespace duelrun::room
