// Copies hiredis's reply tree into a RedisReply. Private to this library: only its sources
// include hiredis.
#pragma once

#include <hiredis.h>

#include "server/redis/redis_reply.h"

namespace duelrun::redis::detail {

RedisReply copy_reply(const redisReply& reply);

}  // namespace duelrun::redis::detail
