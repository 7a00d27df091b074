// A phone that loses its network during the race: the opponent, still online, is named winner
// by its own keep-alive within 3 s, while the cut phone's keep-alive finds no internet and shows
// the lost connection; phones that come back to find their race's room gone show it too; a drop
// shorter than the keep-alive's limit changes nothing; and the room client's disconnect time-out
// follows the match.
#include "sim/network_faults.h"
#include "tests/race/race_rig.h"

namespace duelrun::testing {
namespace {

// Both runners stand still past the line under which a finish is abandoned, so that only the
// network decides how the race ends.
struct Racing : RacePair {
  Racing() {
    EXPECT_TRUE(start());
    world.run(0.6);
    for (auto* p : {master, other}) {
      MPC& runner = *ownRunner(*p);
      runner.End = true;
      runner.transform().setPosition({runner.transform().position().x, 0, 150});
    }
    world.run(1);
  }
};

TEST(RaceConnectionLoss, TheOnlinePhoneWinsWithinThreeSecondsAndTheCutPhoneShowsTheLoss) {
  Racing pair;
  auto& m = *pair.master;
  auto& o = *pair.other;
  ASSERT_FALSE(m.nm()->GameFinishedOnce);
  ASSERT_TRUE(sim::setNetworkCut(*o.app, true));
  int frames = 0;
  ASSERT_TRUE(pair.world.runUntil([&] { return m.nm()->GameFinishedOnce || (++frames, false); }, 4));
  EXPECT_LE(frames, 3 * 60 + 2) << "the keep-alive's 3 s, and a probe answered at once";
  ASSERT_TRUE(pair.world.runUntil([&] { return !level(m)->FinishShown().empty(); }, 8));
  EXPECT_EQ(level(m)->FinishShown(), "win");
  EXPECT_FALSE(o.nm()->GameFinishedOnce) << "the cut phone heard no finish";
  EXPECT_EQ(consoles(o), (std::vector<std::string>{"Connection Lost Cause ICEC01"}));
  EXPECT_TRUE(consoles(m).empty());
}

// The room service goes away mid-race while the internet stays up, as when its daemon dies: both
// phones reconnect once their time-out passes, find the room gone and show the lost connection,
// whose button takes them back to the start.
TEST(RaceConnectionLoss, PhonesWhoseRoomIsGoneWhenTheyReconnectShowTheLoss) {
  Racing pair;
  auto& m = *pair.master;
  auto& o = *pair.other;
  for (auto* p : {&m, &o}) p->room->set_cut(true);
  pair.world.run(25);  // past the race's 20 s time-out on both sides, and the room's 1 s for its players
  for (auto* p : {&m, &o}) {
    EXPECT_TRUE(consoles(*p).empty()) << "the internet is up: the phone tries to come back first";
    p->room->set_cut(false);
  }
  ASSERT_TRUE(pair.world.runUntil([&] { return !consoles(m).empty() && !consoles(o).empty(); }, 10));
  for (auto* p : {&m, &o}) {
    EXPECT_EQ(consoles(*p), (std::vector<std::string>{"Connection Lost Cause ICEC01"}));
    EXPECT_FALSE(p->nm()->GameFinishedOnce) << "no finish was heard";
    EXPECT_TRUE(level(*p)->FinishShown().empty());
  }
}

TEST(RaceConnectionLoss, ADropShorterThanTheKeepAliveLimitLetsTheRaceGoOn) {
  Racing pair;
  auto& m = *pair.master;
  auto& o = *pair.other;
  ASSERT_TRUE(sim::setNetworkCut(*o.app, true));
  pair.world.run(2);
  ASSERT_TRUE(sim::setNetworkCut(*o.app, false));
  pair.world.run(3);
  for (auto* p : {&m, &o}) {
    EXPECT_FALSE(p->nm()->GameFinishedOnce);
    EXPECT_TRUE(racing(*p));
    EXPECT_TRUE(consoles(*p).empty());
    EXPECT_GT(p->nm()->Timeout_timer, 2.0f) << "the keep-alive is heard again";
  }
}

TEST(RaceConnectionLoss, TheDisconnectTimeOutFollowsTheMatchFromLobbyToRaceAndBack) {
  MatchWorld world;
  auto& a = world.phoneInLobby("Alpha1", 1);
  auto& b = world.phoneInLobby("Bravo1", 2);
  EXPECT_EQ(a.room->disconnect_timeout(), 5000) << "lobby";
  world.meet(a, b);
  ASSERT_TRUE(world.runUntil([&] { return racing(a) && racing(b); }, 40));
  EXPECT_EQ(a.room->disconnect_timeout(), 20000) << "race";
  a.nm()->GameFinished(a.vnm()->MyPlayerId);
  ASSERT_TRUE(world.runUntil([&] { return a.nm()->GameFinishedOnce; }, 2));
  EXPECT_EQ(a.room->disconnect_timeout(), 30000) << "race over";
  ASSERT_TRUE(world.runUntil([&] { return level(a)->Abandon_return_btn->gameObject().activeInHierarchy(); }, 10));
  ASSERT_TRUE(level(a)->Abandon_return_btn->press());
  ASSERT_TRUE(world.runUntil([&] { return a.scene() == 1; }, 5));
  EXPECT_EQ(a.room->disconnect_timeout(), 3000) << "race scene left";
}

}  // namespace
}  // namespace duelrun::testing
