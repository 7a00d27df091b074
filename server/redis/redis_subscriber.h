// A pub/sub connection to Redis on its own thread. It holds the set of channels asked for and
// keeps the server subscribed to exactly those: changes are sent as they are asked, and after
// a lost connection (Redis restarted) it connects again and subscribes to all of them anew.
// Messages published while it was not subscribed are not delivered; that is pub/sub's rule.
//
// The handler runs on the subscriber's thread, one message at a time, in the order Redis sent
// them; it must not call back into the subscriber's destructor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "server/redis/redis_options.h"

namespace duelrun::redis {

class RedisSubscriber {
 public:
  using MessageHandler = std::function<void(const std::string& channel, const std::string& message)>;

  RedisSubscriber(RedisOptions options, MessageHandler on_message);
  ~RedisSubscriber();
  RedisSubscriber(const RedisSubscriber&) = delete;
  RedisSubscriber& operator=(const RedisSubscriber&) = delete;

  void subscribe(const std::string& channel);
  void unsubscribe(const std::string& channel);
  // Waits until the server confirmed every channel asked for so far and no other; false when
  // that did not happen within `timeout` (Redis is down, say).
  bool wait_until_subscribed(std::chrono::milliseconds timeout);
  bool connected() const;
  // Counts the connections made, as RedisConnection::generation() does.
  std::uint64_t generation() const;

 private:
  void run();
  void wake();

  const RedisOptions options_;
  const MessageHandler on_message_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> wanted_;     // what callers asked for
  std::set<std::string> confirmed_;  // what the server confirmed on this connection
  bool connected_ = false;
  bool stopping_ = false;
  std::uint64_t generation_ = 0;
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::thread thread_;
};

}  // namespace duelrun::redis
