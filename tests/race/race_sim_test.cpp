// duelrun-sim race end to end: pairs of bots of different skill race to a finish that both
// phones of a pair agree on, and the same seed runs the same races.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "sim/commands.h"

namespace duelrun::sim {
namespace {

std::vector<nlohmann::json> race(unsigned long long seed, int pairs, const std::string& transport = "local",
                                 std::optional<double> seconds = {}) {
  Options o;
  o.command = "race";
  o.seed = seed;
  o.pairs = pairs;
  o.skill = "0.9,0.6";
  o.transport = transport;
  o.seconds = seconds;
  ::testing::internal::CaptureStdout();
  const int rc = runRace(o);
  std::stringstream out(::testing::internal::GetCapturedStdout());
  EXPECT_EQ(rc, 0);
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

TEST(RaceCommand, EveryPairFinishesOnceAndOnlyRacesPastTheLineAreReported) {
  const auto phones = race(5, 2);
  ASSERT_EQ(phones.size(), 4u);
  for (size_t p = 0; p < phones.size(); p += 2) {
    const auto& a = phones[p];
    const auto& b = phones[p + 1];
    SCOPED_TRACE(a.dump() + "\n" + b.dump());
    EXPECT_EQ(a["pair"], b["pair"]);
    const std::string ra = a["result"], rb = b["result"];
    EXPECT_TRUE((ra == "win" && rb == "lose") || (ra == "lose" && rb == "win") || ra == "abandon" || rb == "abandon");
    for (const auto* s : {&a, &b}) {
      EXPECT_TRUE((*s)["back_in_hub"].get<bool>());
      const bool reported = (*s)["reported"];
      EXPECT_EQ(reported, (*s)["result"] != "abandon");
      if (reported) {
        EXPECT_GT((*s)["coins_after"].get<int>(), (*s)["coins_before"].get<int>());
      } else {
        EXPECT_EQ((*s)["coins_after"], (*s)["coins_before"]);
      }
    }
  }
  EXPECT_EQ(phones, race(5, 2));
}

// The same race over ENet on loopback, in wall time; the bots stop dodging at 14 s.
TEST(RaceCommand, ARaceOverEnetOnLoopbackEndsTheSameWayOnBothPhones) {
  const auto phones = race(2, 1, "enet", 14);
  ASSERT_EQ(phones.size(), 2u);
  const std::string a = phones[0]["result"], b = phones[1]["result"];
  EXPECT_TRUE((a == "win" && b == "lose") || (a == "lose" && b == "win") || a == "abandon" || b == "abandon")
      << a << " / " << b;
  EXPECT_TRUE(phones[0]["back_in_hub"].get<bool>() && phones[1]["back_in_hub"].get<bool>());
}

}  // namespace
}  // namespace duelrun::sim
