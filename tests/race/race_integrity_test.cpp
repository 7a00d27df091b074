// What a cheating phone gets from a real race against an honest one: a win it declares for itself
// while the opponent still runs, or a runner faster than any runner, relayed as the game says and
// paid to nobody.
#include "protocol/room/race_calls.h"
#include "tests/race/race_rig.h"

namespace duelrun::testing {
namespace {

struct Started : RacePair {
  Started() { EXPECT_TRUE(start()); world.run(0.6); }
};

struct Record {
  nlohmann::json coins, rating;
  bool operator==(const Record&) const = default;
};

// A phone's coins and rating as the back-end has them.
Record recordOf(RacePair& pair, MatchWorld::Phone& p) {
  auto r = pair.world.call(p, "_User_data_Quillon_funx", {});
  EXPECT_TRUE(r.ok());
  return r.ok() ? Record{r.value()["Coins"], r.value()["PlayerRank"]} : Record{};
}

// The report the cheater's phone would make of its own win, made directly.
nlohmann::json reportWin(RacePair& pair, MatchWorld::Phone& cheater, MatchWorld::Phone& victim) {
  auto r = pair.world.call(cheater, "Match_Result",
                           {{"match_id", level(cheater)->RoomName}, {"winner_id", cheater.vnm()->MyPlayerId},
                            {"loser_id", victim.vnm()->MyPlayerId}, {"winner_Score", "1500"}, {"loser_score", "500"}});
  EXPECT_TRUE(r.ok());
  return r.ok() ? r.value() : nlohmann::json();
}

bool finished(MatchWorld::Phone& p) { return level(p) && level(p)->TabsShowed; }

TEST(RaceIntegrity, AWinDeclaredInTheFirstSecondIsRelayedAndPaysNobody) {
  Started pair;
  auto& cheater = *pair.master;
  auto& honest = *pair.other;
  const Record before[] = {recordOf(pair, cheater), recordOf(pair, honest)};
  cheater.nm()->GameFinished(cheater.vnm()->MyPlayerId);  // the keep-alive's call, with no silence
  ASSERT_TRUE(pair.world.runUntil([&] { return finished(cheater) && finished(honest); }, 8));
  pair.world.frames(2);
  EXPECT_EQ(level(honest)->FinishShown(), "abandon") << "below z 100 the honest phone abandons";
  EXPECT_FALSE(level(honest)->Reported());
  const auto answer = reportWin(pair, cheater, honest);
  EXPECT_EQ(answer["Counted"], false);
  EXPECT_EQ(answer["Reason"], "The room service could not confirm the race's finish");
  EXPECT_EQ(recordOf(pair, cheater), before[0]);
  EXPECT_EQ(recordOf(pair, honest), before[1]);
}

TEST(RaceIntegrity, AWinDeclaredPastTheLineWhileTheOpponentRunsPaysNeitherReport) {
  Started pair;
  auto& cheater = *pair.master;
  auto& honest = *pair.other;
  ASSERT_TRUE(pair.world.runUntil([&] {
    return ownRunner(cheater)->transform().position().z > 110 && ownRunner(honest)->transform().position().z > 110;
  }, 30));
  const Record before[] = {recordOf(pair, cheater), recordOf(pair, honest)};
  cheater.nm()->GameFinished(cheater.vnm()->MyPlayerId);
  ASSERT_TRUE(pair.world.runUntil([&] { return level(cheater)->Reported() && level(honest)->Reported(); }, 10));
  EXPECT_EQ(level(cheater)->FinishShown(), "win") << "both phones play the finish as the game says";
  EXPECT_EQ(level(honest)->FinishShown(), "lose");
  pair.world.run(2);
  EXPECT_EQ(recordOf(pair, cheater), before[0]) << "the cheater's report did not count";
  EXPECT_EQ(recordOf(pair, honest), before[1]) << "nor the honest phone's";
  EXPECT_EQ(reportWin(pair, cheater, honest)["Reason"], "The room service could not confirm the race's finish");
}

TEST(RaceIntegrity, ARunnerStreamedAtTwiceTheTopSpeedWinsOnThePhonesAndPaysNobody) {
  Started pair;
  auto& honest = *pair.master;
  auto& cheater = *pair.other;
  const Record before[] = {recordOf(pair, cheater), recordOf(pair, honest)};
  // Each frame the cheater's runner goes twice the top speed's step further than it ran.
  const auto forged = [&] {
    MPC& runner = *ownRunner(cheater);
    engine::Vec3 at = runner.transform().position();
    at.z += static_cast<float>(2 * room::race_calls::kTopRunSpeed / 60);
    runner.transform().setPosition(at);
    return honest.nm()->GameFinishedOnce;
  };
  ASSERT_TRUE(pair.world.runUntil(forged, 30)) << "the honest phone's progress bar concedes";
  ASSERT_TRUE(pair.world.runUntil([&] { return finished(cheater) && finished(honest); }, 8));
  pair.world.run(2);
  const auto answer = reportWin(pair, cheater, honest);
  EXPECT_EQ(answer["Counted"], false);
  EXPECT_EQ(answer["Reason"], "A runner of this race moved faster than any runner can");
  EXPECT_EQ(recordOf(pair, cheater), before[0]);
  EXPECT_EQ(recordOf(pair, honest), before[1]);
}

}  // namespace
}  // namespace duelrun::testing
