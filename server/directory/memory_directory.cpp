/*
 * Keeps the state of every shard in ordered maps inside one store object, all guarded by a single
 * mutex, and gives each registered shard a handle that reads and writes those maps directly.
 * Registering stores an entry under the shard's id with a fresh generation number, which the
 * handle keeps to tell whether that entry is still its own. Entries of a silent shard are not
 * deleted when its time runs out: queries and claims skip them, so a later heartbeat brings them
 * back. Reads report the store as reachable, since an empty result here means that nothing
 * matched.
 */
#include "server/directory/memory_directory.h"

#include <algorithm>

namespace duelrun::directory {

// Holds a reference to the store, so it must be destroyed before it. Its public methods take the
// store's mutex themselves, and that mutex is not recursive: they must not call one another, while
// the private helpers expect the lock to be held already.
class MemoryDirectory::Handle final : public ShardDirectory {
 public:
  Handle(MemoryDirectory& store, ShardInfo info, std::uint64_t generation)
      : store_(store), info_(std::move(info)), generation_(generation) {}
  ~Handle() override { store_.unregister(info_.id, generation_); }

  const ShardInfo& shard() const override { return info_; }

  void heartbeat(std::uint32_t load) override {
    const std::lock_guard lock(store_.mutex_);
    info_.load = load;
    Shard* shard = mine();
    // A replaced handle must not refresh its successor's entry, or the newer shard would look
    // alive on the strength of the old one's heartbeats.
    if (shard == nullptr) return;
    shard->info.load = load;
    shard->heard_ms = store_.clock_.now_ms();
  }

  NameClaim claim_room_name(std::string_view app_version, std::string_view name) override {
    const std::lock_guard lock(store_.mutex_);
    const RoomKey key{std::string(app_version), std::string(name)};
    const auto it = store_.room_hosts_.find(key);
    // An alive holder blocks the claim even when it is this shard, so claiming a name twice
    // without releasing it answers Taken the second time.
    if (it != store_.room_hosts_.end() && store_.alive(it->second)) return NameClaim::Taken;
    if (it != store_.room_hosts_.end()) drop_waiting(key);  // a dead shard's room: the name is free again
    store_.room_hosts_[key] = info_.id;
    return NameClaim::Claimed;
  }

  void release_room_name(std::string_view app_version, std::string_view name) override {
    const std::lock_guard lock(store_.mutex_);
    const RoomKey key{std::string(app_version), std::string(name)};
    const auto it = store_.room_hosts_.find(key);
    // Only the current host may free the name: a shard that lapsed and lost the room to another
    // must not release it from the new host.
    if (it == store_.room_hosts_.end() || it->second != info_.id) return;
    store_.room_hosts_.erase(it);
    drop_waiting(key);
  }

  Found<ShardInfo> find_room(std::string_view app_version, std::string_view name) override {
    const std::lock_guard lock(store_.mutex_);
    const auto it = store_.room_hosts_.find(RoomKey{std::string(app_version), std::string(name)});
    if (it == store_.room_hosts_.end() || !store_.alive(it->second)) return {};
    return {true, store_.shards_.at(it->second).info};
  }

  void offer_waiting_room(std::string_view app_version, std::string_view name, std::int64_t since_ms) override {
    const std::lock_guard lock(store_.mutex_);
    const RoomKey key{std::string(app_version), std::string(name)};
    // The ordered set is keyed by (since, name), so a changed time would add a second entry
    // instead of moving the first. A room offered at 100 and again at 250 must lose (100, name)
    // first; dropping it also lets the emplace below take effect, as emplace never overwrites.
    drop_waiting(key);
    store_.waiting_.emplace(key, Waiting{since_ms, info_.id});
    store_.waiting_order_[key.first].emplace(since_ms, key.second);
  }

  void withdraw_waiting_room(std::string_view app_version, std::string_view name) override {
    const std::lock_guard lock(store_.mutex_);
    const RoomKey key{std::string(app_version), std::string(name)};
    const auto it = store_.waiting_.find(key);
    if (it != store_.waiting_.end() && it->second.shard_id == info_.id) drop_waiting(key);
  }

  Found<WaitingRoom> claim_waiting_room(std::string_view app_version) override {
    const std::lock_guard lock(store_.mutex_);
    const auto order = store_.waiting_order_.find(std::string(app_version));
    if (order == store_.waiting_order_.end()) return {};
    for (const auto& [since, name] : order->second) {
      // The key is a copy because drop_waiting may erase the set being iterated, which ends the
      // life of `name`. For the same reason the result is built before the drop and the loop is
      // left right after it.
      const RoomKey key{order->first, name};
      const std::string host = store_.waiting_.at(key).shard_id;
      // Skipped rooms keep their position, so they can be claimed again once their shard's
      // heartbeat resumes.
      if (!store_.alive(host)) continue;
      WaitingRoom claimed{name, store_.shards_.at(host).info};
      drop_waiting(key);
      return {true, std::move(claimed)};
    }
    return {};
  }

  void set_places(std::string_view user_id, std::size_t places) override {
    const std::lock_guard lock(store_.mutex_);
    // The lookup creates an empty map for an unknown user, even when the count is 0; the cleanup
    // at the end removes it again.
    auto& by_shard = store_.places_[std::string(user_id)];
    if (places != 0) {
      by_shard[info_.id] = places;
      return;
    }
    by_shard.erase(info_.id);
    if (by_shard.empty()) store_.places_.erase(std::string(user_id));
  }

  Found<std::size_t> places(std::string_view user_id) override {
    const std::lock_guard lock(store_.mutex_);
    std::size_t total = 0;
    const auto it = store_.places_.find(std::string(user_id));
    if (it != store_.places_.end()) {
      for (const auto& [shard_id, n] : it->second) {
        // With 2 places on an alive shard and 1 on a lapsed one, the total is 2. An unknown user
        // totals 0.
        if (store_.alive(shard_id)) total += n;
      }
    }
    return {true, total};
  }

  void set_presence(std::string_view user_id, std::string_view room) override {
    const std::lock_guard lock(store_.mutex_);
    // The service is part of the key, so a user's room and chat connections are tracked apart.
    // Setting it again overwrites the room.
    store_.presence_[PresenceKey{info_.service, std::string(user_id)}][info_.id] = std::string(room);
  }

  void clear_presence(std::string_view user_id) override {
    const std::lock_guard lock(store_.mutex_);
    const auto it = store_.presence_.find(PresenceKey{info_.service, std::string(user_id)});
    if (it == store_.presence_.end()) return;
    it->second.erase(info_.id);
    if (it->second.empty()) store_.presence_.erase(it);
  }

  Found<std::vector<Presence>> presence(const std::vector<std::string>& user_ids) override {
    const std::lock_guard lock(store_.mutex_);
    std::vector<Presence> places;
    for (const auto& user : user_ids) {
      const auto it = store_.presence_.find(PresenceKey{info_.service, user});
      if (it == store_.presence_.end()) continue;
      // The inner map is sorted by shard id, so a user's places come out in that order. A user
      // listed twice in the request is reported twice.
      for (const auto& [shard_id, room] : it->second) {
        if (store_.alive(shard_id)) places.push_back(Presence{user, store_.shards_.at(shard_id).info, room});
      }
    }
    return {true, std::move(places)};
  }

  void post(std::string_view shard_id, std::string message) override {
    const std::lock_guard lock(store_.mutex_);
    const std::string id(shard_id);
    // The check keeps mail from piling up for a shard that is gone. Mail already queued when a
    // shard lapses stays until it is taken or the shard unregisters.
    if (store_.alive(id)) store_.inboxes_[id].push_back(std::move(message));
  }

  std::vector<std::string> take_inbox() override {
    const std::lock_guard lock(store_.mutex_);
    std::vector<std::string> messages;
    const auto it = store_.inboxes_.find(info_.id);
    if (it != store_.inboxes_.end()) messages.swap(it->second);
    return messages;
  }

 private:
  // This handle's registration, or null once another registration of the same id replaced it.
  Shard* mine() {
    const auto it = store_.shards_.find(info_.id);
    return it != store_.shards_.end() && it->second.generation == generation_ ? &it->second : nullptr;
  }

  // Keeps `waiting_` and `waiting_order_` in step: each waiting room has exactly one entry in
  // both. The set entry goes first because its key needs the time stored in `waiting_`. Does
  // nothing for a room that is not waiting.
  void drop_waiting(const RoomKey& key) {
    const auto it = store_.waiting_.find(key);
    if (it == store_.waiting_.end()) return;
    auto& order = store_.waiting_order_[key.first];
    order.erase({it->second.since_ms, key.second});
    if (order.empty()) store_.waiting_order_.erase(key.first);
    store_.waiting_.erase(it);
  }

  MemoryDirectory& store_;
  ShardInfo info_;
  const std::uint64_t generation_;
};

MemoryDirectory::MemoryDirectory(const SharedClock& clock, std::chrono::milliseconds ttl)
    : clock_(clock), ttl_ms_(ttl.count()) {}

MemoryDirectory::~MemoryDirectory() = default;

// The comparison is strict: with a time-to-live of 3000 ms and a last heartbeat at 1000, the shard
// is alive at 3999 and not at 4000.
bool MemoryDirectory::alive(const std::string& shard_id) const {
  const auto it = shards_.find(shard_id);
  return it != shards_.end() && clock_.now_ms() - it->second.heard_ms < ttl_ms_;
}

std::unique_ptr<ShardDirectory> MemoryDirectory::register_shard(ShardInfo info) {
  const std::lock_guard lock(mutex_);
  const std::uint64_t generation = next_generation_++;
  // `info` is copied here and moved only afterwards into the handle. Reusing an id overwrites the
  // entry, and the higher generation disowns the earlier handle.
  shards_[info.id] = Shard{info, clock_.now_ms(), generation};
  return std::make_unique<Handle>(*this, std::move(info), generation);
}

void MemoryDirectory::unregister(const std::string& shard_id, std::uint64_t generation) {
  const std::lock_guard lock(mutex_);
  const auto shard = shards_.find(shard_id);
  // If id "a" was registered as generation 1 and then 2, destroying the first handle stops here
  // and leaves the second's registration and entries alone.
  if (shard == shards_.end() || shard->second.generation != generation) return;
  shards_.erase(shard);
  for (auto it = room_hosts_.begin(); it != room_hosts_.end();) {
    it = it->second == shard_id ? room_hosts_.erase(it) : std::next(it);
  }
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (it->second.shard_id != shard_id) {
      ++it;
      continue;
    }
    auto& order = waiting_order_[it->first.first];
    order.erase({it->second.since_ms, it->first.second});
    if (order.empty()) waiting_order_.erase(it->first.first);
    it = waiting_.erase(it);
  }
  for (auto it = presence_.begin(); it != presence_.end();) {
    it->second.erase(shard_id);
    it = it->second.empty() ? presence_.erase(it) : std::next(it);
  }
  inboxes_.erase(shard_id);
}

Found<ShardInfo> MemoryDirectory::least_loaded(Service service) {
  const std::lock_guard lock(mutex_);
  const Shard* best = nullptr;
  for (const auto& [id, shard] : shards_) {  // by id, so the first of equal loads is the lowest id
    if (shard.info.service != service || !alive(id)) continue;
    // Strictly less, so loads a=3, b=1, c=1 pick b. The pointer stays valid because the lock is
    // held and the map is not changed until the copy is returned.
    if (best == nullptr || shard.info.load < best->info.load) best = &shard;
  }
  if (best == nullptr) return {};
  return {true, best->info};
}

Found<std::vector<ShardInfo>> MemoryDirectory::shards(Service service) {
  const std::lock_guard lock(mutex_);
  std::vector<ShardInfo> alive_shards;
  for (const auto& [id, shard] : shards_) {
    if (shard.info.service == service && alive(id)) alive_shards.push_back(shard.info);
  }
  return {true, std::move(alive_shards)};
}

}  // namespace duelrun::directory
