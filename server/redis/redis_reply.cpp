/*
 * Converts hiredis replies into values that no longer depend on hiredis's memory, and reads
 * strings and integers out of them.
 */
#include "server/redis/redis_reply.h"

#include <charconv>

#include "server/redis/hiredis_reply.h"

namespace duelrun::redis {

std::optional<std::string> RedisReply::string() const {
  if (type != Type::String) return std::nullopt;
  return text;
}

std::optional<long long> RedisReply::as_integer() const {
  if (type == Type::Integer) return integer;
  if (type != Type::String) return std::nullopt;
  long long value = 0;
  // The whole text must be a number that fits: "42" gives 42, while "42a" and a number out of
  // range give nothing.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

namespace detail {

RedisReply copy_reply(const redisReply& reply) {
  RedisReply copy;
  switch (reply.type) {
    case REDIS_REPLY_INTEGER:
      copy.type = RedisReply::Type::Integer;
      copy.integer = reply.integer;
      break;
    case REDIS_REPLY_STRING:
      copy.type = RedisReply::Type::String;
      // Copied by length, since a bulk string may contain zero bytes.
      copy.text.assign(reply.str, reply.len);
      break;
    case REDIS_REPLY_STATUS:
      copy.type = RedisReply::Type::Status;
      copy.text.assign(reply.str, reply.len);
      break;
    case REDIS_REPLY_ERROR:
      copy.type = RedisReply::Type::Error;
      copy.text.assign(reply.str, reply.len);
      break;
    case REDIS_REPLY_ARRAY:
      copy.type = RedisReply::Type::Array;
      copy.elements.reserve(reply.elements);
      // Copies each element by recursion, so nested arrays keep their shape.
      for (std::size_t i = 0; i < reply.elements; ++i) copy.elements.push_back(copy_reply(*reply.element[i]));
      break;
    // A nil reply lands here, and so does any type not listed above.
    default:
      copy.type = RedisReply::Type::Nil;
      break;
  }
  return copy;
}

}  // namespace detail

}  // namespace duelrun::redis
