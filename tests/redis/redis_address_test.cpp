// `--redis URL`: the forms the daemon takes, and the ones it refuses with a message.
#include <gtest/gtest.h>

#include "server/redis/redis_address.h"

namespace duelrun::redis {
namespace {

using Kind = RedisAddress::Kind;

// Runs URLs through parse_redis_url in both directions: accepted forms must give the expected
// address and no error, refused ones no address and an error that quotes the input. A last test
// turns parsed addresses back into text with url(). A missing port reads as 6379, and the brackets
// round an IPv6 host are not part of the parsed host.
TEST(RedisAddress, ReadsTcpAndUnixForms) {
  struct Case {
    const char* url;
    RedisAddress expected;
  };
  const Case cases[] = {
      {"redis://127.0.0.1:6380", {Kind::Tcp, "127.0.0.1", 6380, ""}},
      {"redis://cache.internal", {Kind::Tcp, "cache.internal", 6379, ""}},
      {"redis://[::1]:7000", {Kind::Tcp, "::1", 7000, ""}},
      {"redis://[::1]", {Kind::Tcp, "::1", 6379, ""}},
      {"unix:/tmp/x/redis.sock", {Kind::Unix, "", 6379, "/tmp/x/redis.sock"}},
      {"unix:relative.sock", {Kind::Unix, "", 6379, "relative.sock"}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_redis_url(c.url);
    ASSERT_TRUE(parsed.address) << c.url << ": " << parsed.error;
    EXPECT_EQ(*parsed.address, c.expected) << c.url;
    EXPECT_TRUE(parsed.error.empty()) << c.url;
  }
}

TEST(RedisAddress, RefusesWhatItCannotConnectTo) {
  // Ports must lie in 1 to 65535, so 0 and 65536 are the nearest values outside. A database path
  // or a user name is refused rather than ignored.
  for (const char* url : {"", "127.0.0.1:6379", "http://h:1", "redis://", "redis://:6379", "redis://h:",
                          "redis://h:0", "redis://h:65536", "redis://h:12x", "redis://h:-1", "redis://h:6379/2",
                          "redis://user@h:6379", "unix:"}) {
    const auto parsed = parse_redis_url(url);
    EXPECT_FALSE(parsed.address) << url;
    EXPECT_NE(parsed.error.find(url), std::string::npos) << "the message names the URL: " << parsed.error;
  }
}

TEST(RedisAddress, UrlReadsBackToTheSameAddress) {
  for (const char* url : {"redis://10.0.0.2:6400", "redis://[fe80::1]:6400", "unix:/run/redis.sock"}) {
    const auto parsed = parse_redis_url(url);
    ASSERT_TRUE(parsed.address);
    // The parsed host has no brackets, so url() has to put them back round fe80::1 for the text to
    // match.
    EXPECT_EQ(parsed.address->url(), url);
  }
}

}  // namespace
}  // namespace duelrun::redis
