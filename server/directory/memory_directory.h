// The directory of shards that share one process: a map behind a mutex, no network. Time-to-live
// and liveness follow the clock it is given, so tests drive expiry by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "protocol/clock.h"
#include "server/directory/directory.h"

namespace duelrun::directory {

class MemoryDirectory final : public Directory {
 public:
  // Outlives every handle it returns.
  MemoryDirectory(const SharedClock& clock, std::chrono::milliseconds ttl);
  ~MemoryDirectory() override;

  std::unique_ptr<ShardDirectory> register_shard(ShardInfo info) override;
  Found<ShardInfo> least_loaded(Service service) override;
  Found<std::vector<ShardInfo>> shards(Service service) override;

 private:
  class Handle;
  friend class Handle;

  struct Shard {
    ShardInfo info;
    std::int64_t heard_ms = 0;
    std::uint64_t generation = 0;
  };
  using RoomKey = std::pair<std::string, std::string>;  // app version, name
  struct Waiting {
    std::int64_t since_ms = 0;
    std::string shard_id;
  };
  using PresenceKey = std::pair<Service, std::string>;  // service, user id

  bool alive(const std::string& shard_id) const;  // under mutex_
  void unregister(const std::string& shard_id, std::uint64_t generation);

  const SharedClock& clock_;
  const std::int64_t ttl_ms_;
  std::mutex mutex_;
  std::uint64_t next_generation_ = 1;
  std::map<std::string, Shard> shards_;
  std::map<RoomKey, std::string> room_hosts_;
  std::map<RoomKey, Waiting> waiting_;
  // Per app version, the waiting rooms oldest first: (since, name).
  std::map<std::string, std::set<std::pair<std::int64_t, std::string>>> waiting_order_;
  std::map<PresenceKey, std::map<std::string, std::string>> presence_;  // shard id -> room
  std::map<std::string, std::map<std::string, std::size_t>> places_;  // by user: shard id -> places
  std::map<std::string, std::vector<std::string>> inboxes_;
};

}  // namespace duelrun::directory
