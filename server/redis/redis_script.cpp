/*
 * Hashes a script's source once, at construction.
 */
#include "server/redis/redis_script.h"

#include <openssl/sha.h>

namespace duelrun::redis {

RedisScript::RedisScript(std::string source) : source_(std::move(source)) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(source_.data()), source_.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  // The high half goes first and zeros are kept: byte 0x0f becomes "0f", so the result has 40
  // characters.
  for (unsigned char byte : digest) {
    sha1_.push_back(kHex[byte >> 4]);
    sha1_.push_back(kHex[byte & 0xf]);
  }
}

}  // namespace duelrun::redis
