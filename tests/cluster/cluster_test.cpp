// A deployment of one back-end, three room daemons of two shards each and two chat daemons,
// joined through one Redis and raced by simulated phones that know only the back-end's address.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

#include "cluster.h"

namespace duelrun::cluster {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

bool finished(const nlohmann::json& phone) {
  return phone.value("result", nlohmann::json()).is_string() &&
         (phone["result"] == "win" || phone["result"] == "lose");
}

// The summaries by pair.
std::map<int, std::vector<nlohmann::json>> by_pair(const std::vector<nlohmann::json>& summaries) {
  std::map<int, std::vector<nlohmann::json>> pairs;
  for (const auto& phone : summaries) pairs[phone.value("pair", -1)].push_back(phone);
  return pairs;
}

// One pair won and lost a race that reached its finish.
bool raced_to_the_finish(const std::vector<nlohmann::json>& pair) {
  if (pair.size() != 2 || !finished(pair[0]) || !finished(pair[1])) return false;
  return pair[0]["result"] != pair[1]["result"];
}

std::string describe(const std::vector<nlohmann::json>& summaries) {
  std::string text;
  for (const auto& s : summaries) text += s.dump() + "\n";
  return text;
}

int total(const std::vector<int>& counts) { return std::accumulate(counts.begin(), counts.end(), 0); }

// Calls `step` every 100 ms while `run` goes on.
template <class Step>
void while_running(Child& run, seconds timeout, Step step) {
  const auto deadline = steady_clock::now() + timeout;
  while (steady_clock::now() < deadline) {
    if (run.exited()) return;
    step();
    std::this_thread::sleep_for(milliseconds(100));
  }
}

// Waits until `ready` holds (checked every 100 ms); false after `timeout`.
template <class Ready>
bool eventually(seconds timeout, Ready ready) {
  const auto deadline = steady_clock::now() + timeout;
  while (steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(milliseconds(100));
  }
  return ready();
}

class ClusterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(cluster.failure(), ""); }
  Cluster cluster;
};

TEST_F(ClusterTest, FourPairsQuickMatchAndRaceToTheFinishAcrossShards) {
  auto run = cluster.sim("race", "race", {"--pairs", "4", "--seconds", "15", "--seed", "11"});
  std::set<int> hosting;  // room daemons that hosted a room at some point
  while_running(*run, seconds(400), [&] {
    const auto rooms = cluster.rooms_per_daemon();
    for (std::size_t d = 0; d < rooms.size(); ++d)
      if (rooms[d] > 0) hosting.insert(static_cast<int>(d));
  });
  ASSERT_EQ(run->wait(seconds(10)), 0) << run->log();
  const auto summaries = run->summaries();
  ASSERT_EQ(summaries.size(), 8u) << run->log();
  for (const auto& [pair, phones] : by_pair(summaries))
    EXPECT_TRUE(raced_to_the_finish(phones)) << "pair " << pair << "\n" << describe(phones);
  for (const auto& phone : summaries) EXPECT_TRUE(phone.value("reported", false)) << phone.dump();
  EXPECT_GE(hosting.size(), 2u) << "the rooms were spread over the room daemons";
}

// WebSocket phones beside ENet ones: quick matches across the room daemons, whose redirects send
// each phone to the other shard by its own transport, and every race ends and is reported.
TEST_F(ClusterTest, WebSocketAndEnetPhonesQuickMatchAcrossShardsAndRace) {
  auto run = cluster.sim("race", "race",
                         {"--pairs", "3", "--seconds", "15", "--seed", "61", "--transport", "1:websocket", "--transport",
                          "2:websocket", "--transport", "5:websocket"});
  std::set<int> hosting;
  while_running(*run, seconds(400), [&] {
    const auto rooms = cluster.rooms_per_daemon();
    for (std::size_t d = 0; d < rooms.size(); ++d)
      if (rooms[d] > 0) hosting.insert(static_cast<int>(d));
  });
  ASSERT_EQ(run->wait(seconds(10)), 0) << run->log();
  const auto summaries = run->summaries();
  ASSERT_EQ(summaries.size(), 6u) << run->log();
  for (const auto& [pair, phones] : by_pair(summaries))
    EXPECT_TRUE(raced_to_the_finish(phones)) << "pair " << pair << "\n" << describe(phones);
  for (const auto& phone : summaries) EXPECT_TRUE(phone.value("reported", false)) << phone.dump();
  EXPECT_GE(hosting.size(), 2u) << "the rooms were spread over the room daemons";
}

// A friend challenge from a WebSocket phone to an ENet phone, through the chat daemons.
TEST_F(ClusterTest, AWebSocketPhoneChallengesAnEnetFriendOverChat) {
  auto run = cluster.sim("challenge", "challenge",
                         {"--answer", "accept", "--seconds", "15", "--seed", "51", "--transport", "0:websocket"});
  ASSERT_EQ(run->wait(seconds(400)), 0) << run->log();
  const auto summaries = run->summaries();
  ASSERT_EQ(summaries.size(), 2u) << run->log();
  EXPECT_TRUE(raced_to_the_finish(summaries)) << describe(summaries);
}

// Two friends in the lobbies of different room and chat daemons: the challenge reaches the
// friend's chat daemon, and the friend finds the challenger's room on another room daemon.
TEST_F(ClusterTest, FriendsOnDifferentDaemonsChallengeEachOtherAndRace) {
  auto run = cluster.sim("challenge", "challenge", {"--answer", "accept", "--seconds", "15", "--seed", "51"});
  std::map<std::string, int> first_room_daemon, chat_daemon;
  while_running(*run, seconds(400), [&] {
    for (const auto& [user, daemons] : cluster.presence("room"))
      if (daemons.size() == 1) first_room_daemon.emplace(user, *daemons.begin());
    for (const auto& [user, daemons] : cluster.presence("chat"))
      if (daemons.size() == 1) chat_daemon.emplace(user, *daemons.begin());
  });
  ASSERT_EQ(run->wait(seconds(10)), 0) << run->log();
  const auto summaries = run->summaries();
  ASSERT_EQ(summaries.size(), 2u) << run->log();
  EXPECT_TRUE(raced_to_the_finish(summaries)) << describe(summaries);
  ASSERT_EQ(first_room_daemon.size(), 2u);
  ASSERT_EQ(chat_daemon.size(), 2u);
  EXPECT_NE(first_room_daemon.begin()->second, std::next(first_room_daemon.begin())->second)
      << "the friends' lobbies were on different room daemons";
  EXPECT_NE(chat_daemon.begin()->second, std::next(chat_daemon.begin())->second)
      << "the friends chatted through different chat daemons";
}

TEST_F(ClusterTest, KillingARoomDaemonMidRaceEndsOnlyItsRaces) {
  auto run = cluster.sim("race", "race", {"--pairs", "4", "--seconds", "30", "--seed", "21"});
  // Once every pair has met and the races are under way, the daemon hosting most rooms dies.
  ASSERT_TRUE(eventually(seconds(240), [&] { return total(cluster.races_per_daemon()) == 4; })) << run->log();
  std::this_thread::sleep_for(seconds(12));  // past the pre-game
  const auto rooms = cluster.races_per_daemon();
  const int victim = static_cast<int>(std::max_element(rooms.begin(), rooms.end()) - rooms.begin());
  const int its_rooms = rooms[static_cast<std::size_t>(victim)];
  ASSERT_GT(its_rooms, 0);
  cluster.room_daemon(victim).kill(SIGKILL);
  const auto killed_at = steady_clock::now();

  // Both phones of each lost race see their connection end and reconnect through the back-end,
  // which names a live shard; there they find the race's room gone and say so.
  ASSERT_TRUE(run->wait(seconds(300))) << run->log();
  const auto pairs = by_pair(run->summaries());
  ASSERT_EQ(pairs.size(), 4u) << run->log();
  int ended = 0;
  for (const auto& [pair, phones] : pairs) {
    if (raced_to_the_finish(phones)) continue;
    ++ended;
    ASSERT_EQ(phones.size(), 2u);
    for (const auto& phone : phones) {
      EXPECT_FALSE(finished(phone)) << "neither phone of a lost race sees a finish\n" << describe(phones);
      EXPECT_GT(phone.value("score", 0), 0) << "the race was under way when its daemon died\n" << describe(phones);
      EXPECT_EQ(phone["shown"], nlohmann::json::array({"Connection Lost Cause ICEC01"}))
          << "back on a live shard, the phone finds its race gone\n" << describe(phones);
    }
  }
  // A race of the victim's may have reached its finish before the kill (a bot crashed early).
  EXPECT_GE(ended, 1) << describe(run->summaries());
  EXPECT_LE(ended, its_rooms) << "only the races of the killed daemon ended\n" << describe(run->summaries());

  // Its shards leave the directory, and no new match goes there.
  std::this_thread::sleep_until(killed_at + seconds(10));
  for (const auto& address : cluster.alive_room_shards()) EXPECT_NE(cluster.room_daemon_of(address), victim) << address;
  auto after = cluster.sim("after", "race", {"--pairs", "2", "--seconds", "10", "--seed", "31"});
  ASSERT_EQ(after->wait(seconds(300)), 0) << after->log();
  for (const auto& [pair, phones] : by_pair(after->summaries()))
    EXPECT_TRUE(raced_to_the_finish(phones)) << "pair " << pair << "\n" << describe(phones);
}

TEST_F(ClusterTest, RedisRestartedDuringTheLobbyCostsNoRunningRace) {
  auto run = cluster.sim("race", "race", {"--pairs", "4", "--seconds", "30", "--seed", "41"});
  // Some pairs race, others are still in the lobby.
  ASSERT_TRUE(eventually(seconds(240), [&] {
    const int races = total(cluster.races_per_daemon());
    return races >= 1 && races < 4;
  })) << run->log();
  std::this_thread::sleep_for(seconds(2));
  cluster.redis().stop();
  std::this_thread::sleep_for(seconds(3));
  ASSERT_TRUE(cluster.redis().start()) << cluster.redis().log();
  EXPECT_TRUE(eventually(seconds(10), [&] { return cluster.alive_room_shards().size() == 6; }))
      << "every shard registers again";

  ASSERT_EQ(run->wait(seconds(400)), 0) << run->log();
  const auto pairs = by_pair(run->summaries());
  ASSERT_EQ(pairs.size(), 4u) << run->log();
  for (const auto& [pair, phones] : pairs)
    EXPECT_TRUE(raced_to_the_finish(phones)) << "pair " << pair << "\n" << describe(phones);
}

// The deployment's one room daemon hands its records to another back-end than the phones
// report to: every race ends and is reported, none is paid, and the harness says so.
TEST(ClusterAccounts, ARaceTheBackEndDidNotCountFailsTheRun) {
  Cluster cluster(ClusterShape{0, 1, 1, 1});
  ASSERT_EQ(cluster.failure(), "");
  const int other = cluster.start_other_backend();
  ASSERT_GT(other, 0);
  ASSERT_TRUE(cluster.add_room_daemon(other)) << cluster.failure();
  auto run = cluster.sim("race", "race", {"--seconds", "6", "--seed", "5"});
  EXPECT_EQ(run->wait(seconds(120)), 1) << run->log();
  const auto summaries = run->summaries();
  ASSERT_EQ(summaries.size(), 2u) << run->log();
  for (const auto& phone : summaries) {
    EXPECT_TRUE(phone.value("reported", false)) << phone.dump();
    EXPECT_EQ(phone["coins_after"], phone["coins_before"]) << phone.dump();
  }
  EXPECT_NE(run->log().find("finished its race and reported it, but it was not counted"), std::string::npos)
      << run->log();
}

}  // namespace
}  // namespace duelrun::cluster
