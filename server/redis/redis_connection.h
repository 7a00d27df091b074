// A command connection to Redis: one command or a pipeline at a time, each bounded by the
// command time-out. When Redis cannot be reached the call answers nothing; the connection
// is made again by a later call (not before the retry interval), so callers never manage it.
//
// `generation()` counts the connections made. It changes when the connection was lost and made
// again, which is also how a restarted Redis, empty, shows itself: whoever keeps entries in it
// writes them again when the generation moved.
//
// Thread-safe: calls from several threads take turns on the one connection.
//
// With `reconnect_in_background`, connections are made by a thread of the connection's own, so
// a call never waits on a connection attempt (see RedisOptions).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/redis/redis_options.h"
#include "server/redis/redis_reply.h"
#include "server/redis/redis_script.h"

struct redisContext;

namespace duelrun::redis {

class RedisConnection {
 public:
  explicit RedisConnection(RedisOptions options);
  ~RedisConnection();
  RedisConnection(const RedisConnection&) = delete;
  RedisConnection& operator=(const RedisConnection&) = delete;

  // Runs one command (its words, binary-safe); the reply, which may be a Redis error, or
  // nothing when Redis could not be reached or did not answer in time.
  std::optional<RedisReply> command(const std::vector<std::string>& words);
  // Sends the commands in one write and reads their replies in order; nothing when any of
  // them failed to arrive (some may have run).
  std::optional<std::vector<RedisReply>> pipeline(const std::vector<std::vector<std::string>>& commands);
  // Runs a script on `keys` and `args` by EVALSHA, and by EVAL when Redis answers that it
  // does not have the script.
  std::optional<RedisReply> run(const RedisScript& script, const std::vector<std::string>& keys,
                                const std::vector<std::string>& args);

  // Whether the last call reached Redis.
  bool connected() const { return connected_.load(); }
  // Waits until a connection is up (made in the background, or by this call); false after `timeout`.
  bool wait_until_connected(std::chrono::milliseconds timeout);
  std::uint64_t generation() const { return generation_.load(); }
  // What went wrong last, for logs.
  std::string last_error() const;
  const RedisOptions& options() const { return options_; }

 private:
  bool ensure_connected();
  bool connect_now();
  void drop(const char* what);
  void reconnect_loop();
  std::optional<std::vector<RedisReply>> exchange(const std::vector<std::vector<std::string>>& commands);

  const RedisOptions options_;
  mutable std::mutex mutex_;
  redisContext* context_ = nullptr;
  std::chrono::steady_clock::time_point next_attempt_{};
  std::string last_error_;
  std::atomic<bool> connected_{false};
  std::atomic<std::uint64_t> generation_{0};

  // The background connector. Lock order: mutex_ before reconnect_mutex_, never the reverse.
  std::mutex reconnect_mutex_;
  std::condition_variable reconnect_wake_;
  bool reconnect_wanted_ = true;
  bool stopping_ = false;
  std::condition_variable connected_wake_;  // with reconnect_mutex_
  std::thread reconnector_;
};

}  // namespace duelrun::redis
