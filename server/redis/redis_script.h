// A Lua script Redis runs atomically. The connection sends it by its SHA-1 (EVALSHA) and
// only sends the source (EVAL) when the server does not know it yet, e.g. after a restart.
#pragma once

#include <string>

namespace duelrun::redis {

class RedisScript {
 public:
  explicit RedisScript(std::string source);
  const std::string& source() const { return source_; }
  const std::string& sha1() const { return sha1_; }  // lower-case hex, as SCRIPT LOAD answers

 private:
  std::string source_;
  std::string sha1_;
};

}  // namespace duelrun::redis
