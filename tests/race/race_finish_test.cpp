// The finish between two phones: the tabs, the abandon rule under z 100, the report with its
// substituted scores, the result panels and their coins, two "FG" acted on once, and a start
// call that comes after the finish.
#include "tests/race/race_rig.h"

namespace duelrun::testing {
namespace {

// Each test gets its own two phones, played from the lobby into the race. The 0.6 s after both
// have started lets the race get under way before a test moves the runners or ends it.
struct Started : RacePair {
  Started() { EXPECT_TRUE(start()); world.run(0.6); }
};

// An unset reference reads as hidden, so a panel can be tested without first checking that it is
// there.
bool shown(const engine::Ref<engine::GameObject>& o) { return o && o->activeInHierarchy(); }

// An empty string means that no tab is held, so the same helper can show that a tab has gone.
std::string tabName(MatchWorld::Phone& p) { return level(p)->FinishTabs ? level(p)->FinishTabs->name() : ""; }

TEST(RaceFinish, UnderTheReportLineTheRaceIsAbandonedOnBothPhonesWithNoReport) {
  struct Case {
    float masterZ;
    const char* masterTab;
  };
  // Named winner under z 100 (or exactly at it): no win, and no report.
  for (const Case c : {Case{60, "Abandon"}, Case{100, "Loser"}}) {
    // The other phone stays at 60 in both cases, so only the named winner's own z decides its tab.
    // At 60 it gets "Abandon". At exactly 100 it gets "Loser" although it was named, and both
    // phones still end on the abandon panel.
    SCOPED_TRACE(c.masterZ);
    Started pair;
    auto& m = *pair.master;
    auto& o = *pair.other;
    holdAt(m, c.masterZ);
    holdAt(o, 60);
    // The argument is the id of the winner, here the caller itself.
    m.nm()->GameFinished(m.vnm()->MyPlayerId);
    ASSERT_TRUE(pair.world.runUntil([&] { return level(m)->FinishTabs && level(o)->FinishTabs; }, 2));
    EXPECT_EQ(tabName(m), c.masterTab);
    EXPECT_EQ(tabName(o), "Loser");
    // The phone's time runs at a tenth while the tab is up. It must be back at 1 when the panel
    // shows, as checked below.
    EXPECT_DOUBLE_EQ(m.app->time().timeScale(), 0.1);
    EXPECT_TRUE(m.nm()->GameFinishedOnce && o.nm()->GameFinishedOnce);
    ASSERT_TRUE(pair.world.runUntil([&] { return level(m)->TabsShowed && level(o)->TabsShowed; }, 6));
    pair.world.frames(2);
    for (auto* p : {&m, &o}) {
      EXPECT_EQ(level(*p)->FinishShown(), "abandon");
      EXPECT_TRUE(shown(level(*p)->AbandonPanel));
      EXPECT_FALSE(level(*p)->Reported());
      EXPECT_FALSE(level(*p)->FinishTabs) << "the tab is gone";
      EXPECT_DOUBLE_EQ(p->app->time().timeScale(), 1.0);
    }
    ASSERT_TRUE(level(o)->Abandon_return_btn->press());
    EXPECT_TRUE(pair.world.runUntil([&] { return o.scene() == 1; }, 5));
  }
}

TEST(RaceFinish, BothReportTheSameRaceWithSubstitutedScoresAndShowTheirCoins) {
  Started pair;
  auto& m = *pair.master;
  auto& o = *pair.other;
  // Both runners past the report line at a runner's pace (the room service pays no runner that
  // got there faster), then held there with a score of 1500.
  ASSERT_TRUE(pair.world.runUntil(
      [&] { return ownRunner(m)->transform().position().z > 105 && ownRunner(o)->transform().position().z > 105; }, 30));
  for (auto* p : {&m, &o}) {
    holdAt(*p, ownRunner(*p)->transform().position().z);
    level(*p)->BonasScore = 1500 - static_cast<int>(ownRunner(*p)->transform().position().z * 2);
  }
  pair.world.frames(2);
  CallLog masterHears(m);
  // Two calls of the race in one frame (both runners lost their last life): both phones act on
  // the one the server relayed first.
  m.nm()->GameFinished(o.vnm()->MyPlayerId);
  o.nm()->GameFinished(m.vnm()->MyPlayerId);
  ASSERT_TRUE(pair.world.runUntil([&] { return level(m)->Reported() && level(o)->Reported(); }, 10));
  EXPECT_EQ(masterHears.count("FG"), 2);
  auto& winner = level(m)->FinishShown() == "win" ? m : o;
  auto& loser = &winner == &m ? o : m;
  EXPECT_EQ(level(winner)->FinishShown(), "win");
  EXPECT_EQ(level(loser)->FinishShown(), "lose");
  EXPECT_EQ(tabName(winner), "");
  EXPECT_EQ(level(winner)->OtherScore, 500) << "a third of its own 1500";
  EXPECT_EQ(level(loser)->OtherScore, 1800) << "its own 1500 and 300";
  EXPECT_EQ(level(winner)->RoomName, level(loser)->RoomName);

  ASSERT_TRUE(pair.world.runUntil([&] { return shown(level(winner)->WinPanel) && shown(level(loser)->LosePanel); }, 10));
  const int gained = winner.vnm()->Coins - level(winner)->PreviousCoins;
  EXPECT_GT(gained, 0);
  EXPECT_EQ(level(winner)->WinningCoins->text, std::to_string(gained));
  EXPECT_FALSE(shown(level(winner)->LosePanel));
  EXPECT_FALSE(winner.room->in_room()) << "the room is left once the record is read again";
  ASSERT_TRUE(level(winner)->Win_Get_btn->press());
  ASSERT_TRUE(level(loser)->Lost_Ok_btn->press());
  EXPECT_TRUE(pair.world.runUntil([&] { return winner.scene() == 1 && loser.scene() == 1; }, 5));
}

TEST(RaceFinish, UpToAThousandPointsNoOpponentScoreIsMadeUp) {
  Started pair;
  auto& m = *pair.master;
  auto& o = *pair.other;
  // Twice 450 is 900, which is not above 1000, so both phones report the 0 that holdAt left.
  holdAt(m, 450);  // 900
  holdAt(o, 450);
  pair.world.frames(2);
  m.nm()->GameFinished(m.vnm()->MyPlayerId);
  ASSERT_TRUE(pair.world.runUntil([&] { return level(m)->Reported() && level(o)->Reported(); }, 10));
  EXPECT_EQ(level(m)->FinishShown(), "win");
  EXPECT_EQ(level(o)->FinishShown(), "lose");
  EXPECT_EQ(level(m)->OtherScore, 0);
  EXPECT_EQ(level(o)->OtherScore, 0);
}

TEST(RaceFinish, AStartCallAfterTheFinishOnlyClearsTheMatchData) {
  Started pair;
  auto& m = *pair.master;
  holdAt(m, 60);
  m.nm()->GameFinished(m.vnm()->MyPlayerId);
  ASSERT_TRUE(pair.world.runUntil([&] { return m.nm()->GameFinishedOnce; }, 2));
  // The tile count is taken after the finish. If the late start call laid a path again, the count
  // would change.
  const size_t tiles = level(m)->LoopPath.size();
  level(m)->ServerStarter();
  EXPECT_EQ(level(m)->LoopPath.size(), tiles);
  EXPECT_TRUE(m.nm()->OtherPlayerID.empty());
  level(*pair.other)->Client_Starter();
  EXPECT_TRUE(pair.other->nm()->OtherPlayerID.empty());
}

}  // namespace
}  // namespace duelrun::testing
