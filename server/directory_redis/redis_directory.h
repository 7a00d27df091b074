// The directory kept in Redis, shared by every daemon of a deployment.
//
// Layout (every key under the prefix):
//   shard:ID              hash gen, service, address, load; expires after the time-to-live
//                         unless a heartbeat renews it, so a shard is alive while it exists
//   lease:ID              lives `forget_after` past the shard's last heartbeat: until it goes,
//                         a silent shard's entries are kept for its return
//   shards:SERVICE        set of shard ids (dead ones are dropped when a listing meets them)
//   host                  hash room key -> shard id
//   waiting               hash room key -> shard id of each waiting room
//   wait:VERSION          sorted set of waiting room names, scored by their since_ms
//   presence:SERVICE:USER hash shard id -> room
//   inbox:ID              pub/sub channel of a shard's mailbox
//   epoch                 names the data set; a restarted, empty Redis gets a new one
//   sweep:KIND            where the sweep of forgotten shards' entries goes on
// A room key is "LEN:VERSIONNAME" (LEN the version's length), so no two pairs collide.
// Entries name their shard and every script that reads them skips those of dead shards.
//
// Every change a shard makes runs as one Lua script, so claims are atomic across daemons.
// A handle keeps what its shard wrote (names, waiting rooms, presence). Writes that could not
// reach Redis wait in the handle, in order, and go out before its next call. Redis holds an
// epoch key with no expiry; when a heartbeat finds a new epoch (Redis restarted empty), the
// handle writes everything back. The entries of a shard that was only silent past the
// time-to-live are still in Redis and visible again with its next heartbeat.
//
// Each handle has its own connection (its shard's thread waits on nobody else's commands) with
// a short time-out, made again in the background: while Redis is down or silent a shard's calls
// answer at once. One subscriber thread per directory receives every handle's mailbox.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/directory/directory.h"
#include "server/redis/redis_connection.h"
#include "server/redis/redis_subscriber.h"

namespace duelrun::directory {

// Where a fault hook may lose a shard's connection: the steps of a quick-match claim and offer.
enum class DirectoryStep { ClaimWaitingRoom, OfferWaitingRoom, Unclaim, Other };
// Lost before the command reached Redis, or after Redis ran it and before its answer came back.
enum class LostAt { BeforeSending, AfterRunning };

struct RedisDirectoryOptions {
  redis::RedisAddress address;
  std::chrono::milliseconds ttl{3000};
  // How long the entries of a silent shard are kept for its return (invisible all the while);
  // then any shard's heartbeat deletes them, a batch at a time. Longer than the time-to-live.
  std::chrono::milliseconds forget_after{60000};
  // A shard handle's connect and command time-out: the longest a shard's loop waits on Redis.
  std::chrono::milliseconds shard_timeout{50};
  // The time-out of the deployment-wide queries and of registration, which no loop waits on.
  std::chrono::milliseconds query_timeout{500};
  // After a failure, how long calls fail at once before Redis is tried again.
  std::chrono::milliseconds retry_interval{250};
  std::string prefix = "duelrun:";
  // For tests: asked before each step a shard takes; an answer loses the connection there.
  std::function<std::optional<LostAt>(DirectoryStep)> fault;
};

class RedisDirectory final : public Directory {
 public:
  // Outlives every handle it returns. Redis need not be up: the directory answers
  // "unreachable" until it is, and handles write their shards' entries once it is.
  explicit RedisDirectory(RedisDirectoryOptions options);
  ~RedisDirectory() override;

  std::unique_ptr<ShardDirectory> register_shard(ShardInfo info) override;
  Found<ShardInfo> least_loaded(Service service) override;
  Found<std::vector<ShardInfo>> shards(Service service) override;

  // Waits until every message posted so far reached the inbox of each handle of this directory
  // (false after `timeout`).
  bool settle(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
  // Whether the last query reached Redis.
  bool reachable() const { return queries_.connected(); }

  struct Scripts;
  struct Inbox;

 private:
  class Handle;

  void deliver(const std::string& channel, const std::string& message);
  void attach(const std::string& channel, std::shared_ptr<Inbox> inbox);
  void detach(const std::string& channel, const std::shared_ptr<Inbox>& inbox);

  const RedisDirectoryOptions options_;
  const std::unique_ptr<const Scripts> scripts_;
  redis::RedisConnection queries_;
  std::mutex inboxes_mutex_;
  std::map<std::string, std::shared_ptr<Inbox>> inboxes_;  // by channel
  std::uint64_t next_sync_ = 0;
  redis::RedisSubscriber subscriber_;  // last: its thread delivers into the members above
};

}  // namespace duelrun::directory
