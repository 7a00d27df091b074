// One reply of Redis as a value the caller owns: nil, an integer, a bulk string, a status,
// an error or an array of replies.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace duelrun::redis {

struct RedisReply {
  enum class Type { Nil, Integer, String, Status, Error, Array };
  Type type = Type::Nil;
  long long integer = 0;
  std::string text;  // String, Status and Error
  std::vector<RedisReply> elements;  // Array

  bool is_nil() const { return type == Type::Nil; }
  bool is_error() const { return type == Type::Error; }
  // The bulk string, or nothing when the reply is anything else (nil for a missing key).
  std::optional<std::string> string() const;
  // The integer, also when it came as a bulk string of digits (as HGET and EVAL return them).
  std::optional<long long> as_integer() const;
};

}  // namespace duelrun::redis
