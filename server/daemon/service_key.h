// The secret that daemons of one deployment share, read from a file the operator gives each of
// them, and how a request between them is signed with it. The key never travels: a request
// carries "Authorization: Service-HMAC t=MS, n=NONCE, s=SIGNATURE", where SIGNATURE is the
// HMAC-SHA256 of the method, target, t, n and body under the key. The receiver takes a request
// whose t lies within kServiceClockSkew of its own clock and whose nonce it has not seen in that
// time, so a request read off the wire cannot be sent again. Never logged, never in a message.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace duelrun::server {

inline constexpr std::size_t kMinServiceKeyBytes = 16;
inline constexpr std::size_t kMaxServiceKeyBytes = 4096;
// How far apart the clocks of two daemons may be for a signed request to count.
inline constexpr std::chrono::milliseconds kServiceClockSkew = std::chrono::seconds(60);
inline constexpr std::string_view kServiceScheme = "Service-HMAC ";

// The file's bytes, any bytes, without a trailing line end. Throws std::runtime_error (naming
// the file, never the key) when it is no regular file, cannot be read, when group or others may
// read it, or when it holds fewer than kMinServiceKeyBytes or more than kMaxServiceKeyBytes.
std::string load_service_key(const std::filesystem::path& file);

// The Authorization header value for a request signed with `key` at `now_ms` (Unix time).
std::string sign_service_request(std::string_view key, std::string_view method, std::string_view target,
                                 std::string_view body, std::int64_t now_ms);

// Checks signed requests against one key, remembering the nonces it took within the skew window.
class ServiceRequestVerifier {
 public:
  enum class Verdict { Signed, Unsigned, BadSignature, OutOfTime, Replayed };

  explicit ServiceRequestVerifier(std::string key) : key_(std::move(key)) {}

  bool has_key() const { return !key_.empty(); }
  // Any thread.
  Verdict verify(std::string_view authorization, std::string_view method, std::string_view target,
                 std::string_view body, std::int64_t now_ms);

 private:
  const std::string key_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::int64_t> seen_;  // nonce -> its t; under mutex_
  std::int64_t swept_ms_ = 0;                           // under mutex_
};

}  // namespace duelrun::server
