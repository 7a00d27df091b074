// How a connection to Redis behaves: where it goes and how long it waits. Shared by the
// command connection and the subscriber.
#pragma once

#include <chrono>

#include "server/redis/redis_address.h"

namespace duelrun::redis {

struct RedisOptions {
  RedisAddress address;
  // How long connecting, and then each command's round trip, may take before the
  // connection is given up as down.
  std::chrono::milliseconds connect_timeout{500};
  std::chrono::milliseconds command_timeout{500};
  // After a failure, how long calls fail at once before a new connection is tried, so that a
  // Redis that is down costs its callers no time-out each.
  std::chrono::milliseconds retry_interval{200};
  // Connect on a thread of the connection's own instead of in the calls: while Redis is down or
  // silent, calls fail at once (but for the first that finds it so), and the thread installs a
  // connection once Redis answers a PING again. For callers whose loop must never wait on a
  // connection attempt.
  bool reconnect_in_background = false;
};

}  // namespace duelrun::redis
