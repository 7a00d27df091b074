/*
 * Reads a shared secret from a file, builds the Authorization value that proves knowledge of it,
 * and checks such values on arrival. Signer and verifier both go through signature(), so the
 * signed bytes are laid out in one place. The verifier tests shape, signature, time and nonce, in
 * that order. A nonce is therefore stored only once its signature and time have passed, which
 * keeps senders without the key from filling the table.
 */
#include "server/daemon/service_key.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace duelrun::server {
namespace {

constexpr std::size_t kNonceBytes = 16;
constexpr std::size_t kMaxNonces = 1 << 20;  // a deployment posting faster than this is no deployment

// Lower case, two digits a byte: 0xa5 gives "a5". The verifier compares signatures as text, so the
// letter case is part of the format.
std::string hex(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}

// An empty part still counts: GET, /a and an empty body put "3:GET", "2:/a" and, at the end, "0:"
// into the message.
std::string signature(std::string_view key, std::string_view method, std::string_view target, std::string_view t,
                      std::string_view nonce, std::string_view body) {
  // Each part's length goes first, so that no two different requests sign the same bytes.
  std::string message;
  for (const std::string_view part : {method, target, t, nonce, body}) {
    message.append(std::to_string(part.size())).push_back(':');
    message.append(part);
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), mac.data(), &length);
  return hex(mac.data(), length);
}

// The value after "NAME=" in "t=1, n=ab, s=cd"; nothing when absent.
std::optional<std::string_view> field(std::string_view fields, std::string_view name) {
  while (!fields.empty()) {
    const auto comma = fields.find(',');
    std::string_view item = fields.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    // The name must be followed at once by '=', and the first match wins. An empty value, as in
    // "t=", yields an empty view, not nullopt, so verify() tests t for both.
    if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=') {
      return item.substr(name.size() + 1);
    }
    fields = comma == std::string_view::npos ? std::string_view() : fields.substr(comma + 1);
  }
  return std::nullopt;
}

}  // namespace

std::string load_service_key(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) throw std::runtime_error("cannot read the service key file " + file.string());
  if (!S_ISREG(info.st_mode)) throw std::runtime_error("the service key file " + file.string() + " is no regular file");
  // Any group or other bit refuses the file, not just the read bits: 0600 and 0400 pass, 0640 and
  // 0610 do not.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    throw std::runtime_error("the service key file " + file.string() + " may be read by others (chmod 600 it)");
  }
  std::ifstream in(file, std::ios::binary);
  std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) throw std::runtime_error("cannot read the service key file " + file.string());
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  // Line ends are gone by now, so 15 characters and a newline do not count as 16.
  if (key.size() < kMinServiceKeyBytes) {
    throw std::runtime_error("the service key in " + file.string() + " is shorter than " +
                             std::to_string(kMinServiceKeyBytes) + " bytes");
  }
  if (key.size() > kMaxServiceKeyBytes) {
    throw std::runtime_error("the service key file " + file.string() + " is longer than " +
                             std::to_string(kMaxServiceKeyBytes) + " bytes: is it the right file?");
  }
  return key;
}

std::string sign_service_request(std::string_view key, std::string_view method, std::string_view target,
                                 std::string_view body, std::int64_t now_ms) {
  std::array<unsigned char, kNonceBytes> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) throw std::runtime_error("no random bytes");
  const std::string t = std::to_string(now_ms);
  // 16 random bytes become 32 digits, the exact nonce length verify() insists on.
  const std::string nonce = hex(random.data(), random.size());
  std::string value(kServiceScheme);
  value.append("t=").append(t).append(", n=").append(nonce).append(", s=");
  value.append(signature(key, method, target, t, nonce, body));
  return value;
}

ServiceRequestVerifier::Verdict ServiceRequestVerifier::verify(std::string_view authorization, std::string_view method,
                                                               std::string_view target, std::string_view body,
                                                               std::int64_t now_ms) {
  if (key_.empty() || authorization.substr(0, kServiceScheme.size()) != kServiceScheme) return Verdict::Unsigned;
  const std::string_view fields = authorization.substr(kServiceScheme.size());
  const auto t = field(fields, "t");
  const auto nonce = field(fields, "n");
  const auto presented = field(fields, "s");
  // Eighteen digits stay below the 64-bit limit of about 9.2e18, so the loop below cannot
  // overflow.
  if (!t || !nonce || !presented || nonce->size() != 2 * kNonceBytes || t->empty() || t->size() > 18) {
    return Verdict::Unsigned;
  }
  std::int64_t sent_ms = 0;
  for (const char c : *t) {
    if (c < '0' || c > '9') return Verdict::Unsigned;
    sent_ms = sent_ms * 10 + (c - '0');
  }
  // Signs t and n as the text received, not as parsed numbers: "007" and "7" give different
  // messages.
  const std::string expected = signature(key_, method, target, *t, *nonce, body);
  // The length test comes first because CRYPTO_memcmp reads expected.size() bytes from both sides;
  // its time does not depend on where they differ.
  if (presented->size() != expected.size() || CRYPTO_memcmp(presented->data(), expected.data(), expected.size()) != 0) {
    return Verdict::BadSignature;
  }
  const std::int64_t skew = kServiceClockSkew.count();
  // Both ends count as in time: with now_ms 100000, a t from 40000 to 160000 passes.
  if (sent_ms < now_ms - skew || sent_ms > now_ms + skew) return Verdict::OutOfTime;
  const std::lock_guard lock(mutex_);
  // Nonces older than the window can be forgotten: their requests are out of time anyway.
  if (now_ms - swept_ms_ > skew || seen_.size() >= kMaxNonces) {
    // Entries age by the sender's t, not by arrival, under the same bound as the time check. A
    // request with t 160000 taken at 100000 is kept through 220000, the last moment it would still
    // be in time.
    for (auto it = seen_.begin(); it != seen_.end();) it = it->second < now_ms - skew ? seen_.erase(it) : std::next(it);
    swept_ms_ = now_ms;
    if (seen_.size() >= kMaxNonces) return Verdict::Replayed;  // cannot tell: refuse, the sender tries again
  }
  // Lookup and insertion are one step under the lock, so of two copies arriving together one gets
  // Signed and the other Replayed.
  if (!seen_.emplace(std::string(*nonce), sent_ms).second) return Verdict::Replayed;
  return Verdict::Signed;
}

}  // namespace duelrun::server
