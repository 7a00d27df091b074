// duelrun-sim race end to end: pairs of bots of different skill race to a finish that both
// phones of a pair agree on, and the same seed runs the same races.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <cstdio>
#include <sstream>

#include "server/room/race_recorder.h"
#include "server/room/room_core.h"
#include "sim/commands.h"

namespace duelrun::sim {
namespace {

std::vector<nlohmann::json> race(unsigned long long seed, int pairs, const std::string& transport = "local",
                                 std::optional<double> seconds = {}, std::vector<NetworkDrop> drops = {},
                                 const std::string& skill = "0.9,0.6", long latency_ms = 0) {
  Options o;
  o.latencyMs = latency_ms;
  o.drops = std::move(drops);
  o.command = "race";
  o.seed = seed;
  o.pairs = pairs;
  o.skill = skill;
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

// A reported race pays what the room service's record of it supports: a win 50 coins, a loss
// 10; an abandoned one is not reported and pays nothing.
void expectPaidAsBefore(const nlohmann::json& phone) {
  const int gained = phone["coins_after"].get<int>() - phone["coins_before"].get<int>();
  if (!phone["reported"].get<bool>()) {
    EXPECT_EQ(gained, 0);
  } else {
    EXPECT_EQ(gained, phone["result"] == "win" ? 50 : 10) << phone.dump();
  }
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
      expectPaidAsBefore(*s);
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
  for (const auto& phone : phones) expectPaidAsBefore(phone);
}

// --drop, with bots that never miss: a cut longer than the keep-alive's 3 s ends the race for the online phone as a win
// (paid: the room service heard the silence too) and for the cut phone on its error console; a shorter one lets the
// race run to its usual end.
TEST(RaceCommand, ADroppedPhoneLosesTheRaceToTheKeepAliveOnlyWhenTheDropOutlastsIt) {
  struct Case {
    NetworkDrop drop;
    bool lost;
  };
  for (const Case& c : {Case{{1, 25, {}}, true}, Case{{1, 25, 30}, true}, Case{{1, 25, 26.5}, false}}) {
    SCOPED_TRACE(std::to_string(c.drop.from) + (c.drop.to ? ":" + std::to_string(*c.drop.to) : ""));
    const auto phones = race(3, 1, "local", {}, {c.drop}, "1");
    ASSERT_EQ(phones.size(), 2u);
    SCOPED_TRACE(phones[0].dump() + "\n" + phones[1].dump());
    if (c.lost) {
      EXPECT_EQ(phones[0]["result"], "win");
      EXPECT_TRUE(phones[0]["back_in_hub"].get<bool>());
      EXPECT_EQ(phones[0]["shown"].size(), 2u) << "the finish panel's title and message, and no console";
      EXPECT_EQ(phones[0]["shown"][0], "You win");
      EXPECT_EQ(phones[0]["coins_after"].get<int>() - phones[0]["coins_before"].get<int>(), 50)
          << "the room service heard the cut phone's silence: the win it declared is paid";
      EXPECT_TRUE(phones[1]["result"].is_null());
      EXPECT_EQ(phones[1]["shown"], nlohmann::json::array({"Connection Lost Cause ICEC01"}));
    } else {
      for (const auto& p : phones) {
        EXPECT_TRUE(p["back_in_hub"].get<bool>());
        EXPECT_EQ(p["shown"].size(), 2u) << "the finish panel's title and message, and no console";
        EXPECT_TRUE(p["shown"][0] == "You win" || p["shown"][0] == "You lose");
      }
      EXPECT_NE(phones[0]["result"], phones[1]["result"]);
    }
  }
}

// Honest races of every kind the harness runs are races to the room service: every report is paid
// as before, no runner comes near the speed allowance and no declared win goes unconfirmed.
TEST(RaceCommand, HonestRacesAtAnyLatencyWithDropsArePaidAndNeverFlagged) {
  struct Case {
    long latency_ms;
    std::vector<NetworkDrop> drops;
    const char* skill;
  };
  const Case cases[] = {
      {200, {}, "0.9,0.6"},
      {500, {}, "0.9,0.6"},
      {0, {}, "0.2,0.2"},  // both runners die
      {500, {{1, 25, 26.5}}, "0.9,0.6"},
      {200, {{0, 20, 22.8}}, "1"},  // back just before the keep-alive's limit
      {500, {{1, 25, {}}}, "1"},    // the opponent is gone: a declared win
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.latency_ms) + " ms, skill " + c.skill + (c.drops.empty() ? "" : ", a drop"));
    ::testing::internal::CaptureStderr();
    const auto phones = race(4, 2, "local", {}, c.drops, c.skill, c.latency_ms);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(phones.size(), 4u);
    for (const auto& p : phones) {
      if (p["back_in_hub"].get<bool>()) expectPaidAsBefore(p);
    }
    const auto at = log.find("races: most runner lead ");
    ASSERT_NE(at, std::string::npos);
    double lead = 0;
    long silence = 0;
    unsigned long too_fast = 1, unconfirmed = 1;
    ASSERT_EQ(std::sscanf(log.c_str() + at,
                          "races: most runner lead %lf units, shortest self-win silence %ld ms, %lu runners too fast, "
                          "%lu finishes unconfirmed",
                          &lead, &silence, &too_fast, &unconfirmed),
              4)
        << log.substr(at);
    EXPECT_LT(lead, room::RaceRecorder::kSpeedSlack / 2);
    EXPECT_EQ(too_fast, 0u);
    EXPECT_EQ(unconfirmed, 0u);
    if (silence >= 0) {
      EXPECT_GE(silence, room::RaceRecorder::kSelfWinSilenceMs);
    }
  }
}

// The longest race the bots run (seed 20: 349 s of racing, while the master lays networked
// tiles, obstacles and fruit throughout) stays well inside the room service's bounds: nothing is
// refused, and every peak is at most a quarter of its bound.
TEST(RaceCommand, ALongBotRaceStaysWellInsideTheRoomServiceBounds) {
  ::testing::internal::CaptureStderr();
  const auto phones = race(20, 1, "local", 600, {}, "1");
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(phones.size(), 2u);
  for (const auto& p : phones) EXPECT_TRUE(p["reported"].get<bool>()) << p.dump();
  EXPECT_GT(phones[0]["score"].get<int>() + phones[1]["score"].get<int>(), 25000) << "a long race";

  const auto at = log.find("room service peaks: ");
  ASSERT_NE(at, std::string::npos) << log;
  std::size_t cached = 0, cached_bytes = 0, properties = 0, property_bytes = 0, messages = 0, bytes = 0, rooms = 0,
              refused = 1;
  ASSERT_EQ(std::sscanf(log.c_str() + at,
                        "room service peaks: %zu cached messages, %zu cached bytes, %zu properties, %zu property bytes "
                        "in a room; %zu messages and %zu bytes a second from a connection; %zu rooms holding a user; "
                        "%zu refused",
                        &cached, &cached_bytes, &properties, &property_bytes, &messages, &bytes, &rooms, &refused),
            8)
      << log.substr(at);
  EXPECT_EQ(refused, 0u);
  const room::RoomCoreSettings bounds;
  EXPECT_GT(cached, 400u) << "the master's objects and buffered calls";
  EXPECT_LE(4 * cached, bounds.room.max_cached_messages);
  EXPECT_LE(4 * cached_bytes, bounds.room.max_cached_bytes);
  EXPECT_LE(4 * properties, bounds.room.max_properties);
  EXPECT_LE(4 * property_bytes, bounds.room.max_property_bytes);
  EXPECT_LE(4 * messages, bounds.max_messages_per_second);
  EXPECT_LE(4 * bytes, bounds.max_bytes_per_second);
  EXPECT_LE(4 * rooms, bounds.max_rooms_per_user);
}

}  // namespace
}  // namespace duelrun::sim
