// The one host:port parser: what listens and what connects, IPv6 in brackets, and the numbers
// every command line reads through the same code.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/room/enet_room_client.h"
#include "protocol/host_port.h"
#include "protocol/number_text.h"

namespace duelrun {
namespace {

struct AddressCase {
  std::string text;
  AddressUse use;
  int default_port;
  std::optional<HostPort> expected;  // nothing: refused
};

TEST(HostPort, ReadsWhatEachUseAllowsAndRefusesTheRest) {
  const auto L = AddressUse::Listen;
  const auto C = AddressUse::Connect;
  const std::vector<AddressCase> cases = {
      // Both uses read a host and a port; IPv6 hosts lose their brackets.
      {"127.0.0.1:17840", L, 0, HostPort{"127.0.0.1", 17840}},
      {"127.0.0.1:17840", C, 0, HostPort{"127.0.0.1", 17840}},
      {"game.example.org:1", C, 0, HostPort{"game.example.org", 1}},
      {"my_host-2:65535", C, 0, HostPort{"my_host-2", 65535}},
      {"[::1]:9100", L, 0, HostPort{"::1", 9100}},
      {"[::1]:9100", C, 0, HostPort{"::1", 9100}},
      {"[fe80::1%eth0]:80", C, 0, HostPort{"fe80::1%eth0", 80}},
      {"[::ffff:127.0.0.1]:80", C, 0, HostPort{"::ffff:127.0.0.1", 80}},
      // Port 0 asks a listener for a free port; nothing can connect to it.
      {"127.0.0.1:0", L, 0, HostPort{"127.0.0.1", 0}},
      {"[::]:0", L, 0, HostPort{"::", 0}},
      {"127.0.0.1:0", C, 0, std::nullopt},
      {"127.0.0.1:0", C, 17840, std::nullopt},
      // A connect address may leave its port to a default; a listen address never does.
      {"example.org", C, 17840, HostPort{"example.org", 17840}},
      {"[::1]", C, 6379, HostPort{"::1", 6379}},
      {"example.org:9000", C, 17840, HostPort{"example.org", 9000}},
      {"example.org", C, 0, std::nullopt},
      {"example.org", L, 17840, std::nullopt},
      {"[::1]", L, 0, std::nullopt},
      // Malformed: no host, no port after the colon, ports out of range or not decimal, a bare
      // IPv6 address, brackets that hold no IPv6 address or do not close, text after them.
      {"", C, 17840, std::nullopt},
      {":80", C, 0, std::nullopt},
      {":80", L, 0, std::nullopt},
      {"host:", C, 17840, std::nullopt},
      {"host:65536", L, 0, std::nullopt},
      {"host:-1", L, 0, std::nullopt},
      {"host:+80", C, 0, std::nullopt},
      {"host:80x", C, 0, std::nullopt},
      {"host: 80", C, 0, std::nullopt},
      {"host:0x50", C, 0, std::nullopt},
      {"::1:80", C, 0, std::nullopt},
      {"::1", C, 17840, std::nullopt},
      {"[]:80", C, 0, std::nullopt},
      {"[host]:80", C, 0, std::nullopt},
      {"[::1:80", C, 0, std::nullopt},
      {"[::1]80", C, 0, std::nullopt},
      {"[::1]:", C, 17840, std::nullopt},
      {"[fe80::1%]:80", C, 0, std::nullopt},
      {"ho st:80", C, 0, std::nullopt},
      {"host/path:80", C, 0, std::nullopt},
      {"user@host:80", C, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + (c.use == L ? " to listen" : " to connect") + ", default " + std::to_string(c.default_port));
    const auto parsed = read_host_port(c.text, c.use, c.default_port);
    if (!c.expected) {
      EXPECT_FALSE(parsed.address) << parsed.address->host << " " << parsed.address->port;
      EXPECT_FALSE(parsed.error.empty());
      continue;
    }
    ASSERT_TRUE(parsed.address) << parsed.error;
    EXPECT_EQ(parsed.address->host, c.expected->host);
    EXPECT_EQ(parsed.address->port, c.expected->port);
  }
}

TEST(HostPort, WhatIsWrittenReadsBackAndErrorsSayWhy) {
  for (const auto& [host, port] : std::vector<std::pair<std::string, int>>{
           {"127.0.0.1", 17841}, {"rooms.example", 1}, {"::1", 65535}, {"fe80::1:2", 80}}) {
    SCOPED_TRACE(host);
    const auto back = read_host_port(host_port_text(host, port), AddressUse::Connect);
    ASSERT_TRUE(back.address) << back.error;
    EXPECT_EQ(back.address->host, host);
    EXPECT_EQ(back.address->port, port);
  }
  EXPECT_EQ(host_port_text("::1", 4000), "[::1]:4000");
  EXPECT_NE(read_host_port("::1:80", AddressUse::Connect).error.find("brackets"), std::string::npos);
  EXPECT_NE(read_host_port("host:0", AddressUse::Connect).error.find("1 to 65535"), std::string::npos);
  EXPECT_NE(read_host_port("host:70000", AddressUse::Listen).error.find("0 to 65535"), std::string::npos);
}

TEST(HostPort, ABracketedRedirectReachesTheLinkWithoutItsBrackets) {
  const auto v6 = room::redirect_target("[::1]:41000");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->port, 41000);
  const auto v4 = room::redirect_target("127.0.0.1:41001");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->host, "127.0.0.1");
  EXPECT_EQ(v4->port, 41001);
  // No redirect: the service's own address. A broken one: a link that cannot connect.
  EXPECT_FALSE(room::redirect_target(""));
  const auto broken = room::redirect_target("127.0.0.1:lots");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->port, 0);
}

TEST(NumberText, TakesTheWholeTextInDecimalOnly) {
  EXPECT_EQ(parse_number<int>("42"), 42);
  EXPECT_EQ(parse_number<int>("-7"), -7);
  EXPECT_EQ(parse_number<unsigned long long>("18446744073709551615"), 18446744073709551615ull);
  EXPECT_EQ(parse_number<double>("2.5"), 2.5);
  for (const char* bad : {"", " 5", "5 ", "5s", "0x10", "+5", "1e", "--1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_number<int>(bad));
  }
  EXPECT_FALSE(parse_number<unsigned>("-1"));
  EXPECT_FALSE(parse_number<int>("2147483648"));
  EXPECT_FALSE(parse_number<double>("inf"));
  EXPECT_FALSE(parse_number<double>("nan"));
  EXPECT_EQ(parse_number_in<int>("60", 1, 1000), 60);
  EXPECT_FALSE(parse_number_in<int>("0", 1, 1000));
  EXPECT_FALSE(parse_number_in<int>("1001", 1, 1000));
}

}  // namespace
}  // namespace duelrun
