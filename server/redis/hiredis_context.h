// Opening a hiredis context with the options' time-outs. Private to this library.
#pragma once

#include <hiredis.h>

#include <memory>
#include <string>

#include "server/redis/redis_options.h"

namespace duelrun::redis::detail {

struct ContextDeleter {
  void operator()(redisContext* context) const { redisFree(context); }
};
using ContextPtr = std::unique_ptr<redisContext, ContextDeleter>;

struct ReplyDeleter {
  void operator()(void* reply) const { freeReplyObject(reply); }
};
using ReplyPtr = std::unique_ptr<redisReply, ReplyDeleter>;

// A connected context whose reads and writes time out after the command time-out, or null
// with `error` set.
ContextPtr open_context(const RedisOptions& options, std::string& error);

}  // namespace duelrun::redis::detail

namespace duelrun::redis::detail {

// Keeps a write to a closed socket from killing the process: SIGPIPE is blocked on this
// thread while the guard lives, and one it raised is taken off again.
class SigpipeGuard {
 public:
  SigpipeGuard();
  ~SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  bool was_pending_ = false;
  bool was_blocked_ = false;
};

}  // namespace duelrun::redis::detail
