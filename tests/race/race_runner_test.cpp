// The race runner between two phones: the remote copy's stream reading, and hits of the three
// kinds with their health, "GH" and, after the third, "FG".
#include <cmath>
#include <limits>

#include "runner/swipe_input.h"
#include "tests/race/race_rig.h"

namespace duelrun::testing {
namespace {

// Builds a stream record in the order ReadState expects: position, rotation, step, boosting, on
// the ground. Position and rotation are nested arrays of three and four floats, the rotation here
// being none at all.
room::Array record(float z, float step, bool boosting = false, bool onGround = true) {
  return {room::Array{1.0f, 0.5f, z}, room::Array{0.0f, 0.0f, 0.0f, 1.0f}, step, boosting, onGround};
}

struct Started : RacePair {
  Started() { EXPECT_TRUE(start()); world.run(0.6); }
};

TEST(RaceStream, TheCopyIsPlacedAheadOfTheReceivedZ) {
  Started pair;
  struct Case {
    bool readOnMaster;
    float step;
    std::int64_t delayMs;
    float ahead;
  };
  // On the master the lead depends on the step and on the record's age. A step of 0.3 gives 0.24
  // for 100 ms, and the same for -100 ms, so only the size of the difference counts; an age of 0
  // gives no lead. On the other phone the lead is a fixed 2, whatever the step and age.
  for (const Case& c : {Case{true, 0.3f, 100, 0.24f}, Case{true, 0.3f, -100, 0.24f}, Case{true, 0.5f, 0, 0.0f},
                        Case{false, 0.3f, 100, 2.0f}, Case{false, 0.0f, 900, 2.0f}}) {
    auto& phone = c.readOnMaster ? *pair.master : *pair.other;
    SCOPED_TRACE(std::string(c.readOnMaster ? "master" : "other") + " step " + std::to_string(c.step));
    MPC* copy = remoteRunner(phone);
    ASSERT_NE(copy, nullptr);
    // The second argument is the time of sending, so a negative delay stands for a record stamped
    // later than this phone's server clock. The two flags are the opposite of record()'s defaults,
    // to show that they are taken from the record.
    copy->ReadState(record(40, c.step, true, false), phone.room->server_time_ms() - c.delayMs);
    const engine::Vec3 p = copy->transform().position();
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 0.5f);
    EXPECT_NEAR(p.z, 40 + c.ahead, 1e-4);
    EXPECT_TRUE(copy->BoostActive);
    EXPECT_FALSE(copy->PLayerOnGround);
  }
}

TEST(RaceStream, AMalformedRecordChangesNothing) {
  Started pair;
  MPC* copy = remoteRunner(*pair.other);
  ASSERT_NE(copy, nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each record breaks one rule: no fields, a position of two numbers, a NaN, a text for the step,
  // an integer for a flag, and a sixth field.
  const room::Array bad[] = {
      {},
      {room::Array{1.0f, 0.5f}, room::Array{0.0f, 0.0f, 0.0f, 1.0f}, 0.3f, true, true},
      {room::Array{1.0f, 0.5f, nan}, room::Array{0.0f, 0.0f, 0.0f, 1.0f}, 0.3f, true, true},
      {room::Array{1.0f, 0.5f, 3.0f}, room::Array{0.0f, 0.0f, 0.0f, 1.0f}, "0.3", true, true},
      {room::Array{1.0f, 0.5f, 3.0f}, room::Array{0.0f, 0.0f, 0.0f, 1.0f}, 0.3f, 1, true},
      {room::Array{1.0f, 0.5f, 3.0f}, room::Array{0.0f, 0.0f, 0.0f, 1.0f}, 0.3f, true, true, true},
  };
  for (const room::Array& r : bad) {
    const engine::Vec3 before = copy->transform().position();
    const bool boost = copy->BoostActive;
    copy->ReadState(r, pair.other->room->server_time_ms());
    // The last three records hold a valid position, so a reader that applied fields as it went
    // would have moved the copy before it met the bad one. No frame runs in between, so nothing
    // else can move it.
    EXPECT_EQ(copy->transform().position(), before) << room::to_debug_string(room::Value(r));
    EXPECT_EQ(copy->BoostActive, boost);
  }
}

TEST(RaceStream, TheCopyFollowsTheOwnersRunnerOnTheOtherPhone) {
  Started pair;
  pair.world.run(2);
  // Both positions are read with no frame between them, so the difference is the lead and the age
  // of the last record alone.
  const float ownZ = ownRunner(*pair.master)->transform().position().z;
  const float copyZ = remoteRunner(*pair.other)->transform().position().z;
  // 2 units ahead of a record at most a few frames old.
  EXPECT_NEAR(copyZ, ownZ + 2, 1.5f);
}

// A networked obstacle standing right in front of `runner`, made by the master for both.
engine::GameObject* obstacleAhead(MatchWorld::Phone& master, MPC& runner, const char* path) {
  // Placed in the runner's lane but 200 units on, which it cannot cover in the few frames a test
  // runs. The only contact is then the one made by hit().
  const engine::Vec3 p = runner.transform().position();
  return NetworkedObjects::Instantiate(*master.app, path, {p.x, 0, p.z + 200}, engine::Quat::identity());
}

// Hands the runner a collision without any physics. Only the touched object is filled in.
void hit(MPC& runner, engine::GameObject& touched) {
  engine::Collision c;
  c.gameObject = &touched;
  runner.onCollisionEnter(c);
}

TEST(RaceHits, ThreeNetworkedHitsCostThreeLivesAndCallTheRaceForTheOpponent) {
  Started pair;
  auto& m = *pair.master;
  auto& o = *pair.other;
  // The logs must listen before the first hit, or the early "GH" calls would be missed.
  CallLog otherHears(o), masterHears(m);
  MPC& runner = *ownRunner(m);

  // a: an obstacle with a view; b: a part of a train whose parent has the view; a again.
  engine::GameObject* block = obstacleAhead(m, runner, "OBS/3");
  engine::GameObject* train = obstacleAhead(m, runner, "OBS/4");
  engine::GameObject* barrier = obstacleAhead(m, runner, "OBS/1");
  // Frames are needed for the master's objects to appear on the other phone, where the train is
  // looked up next.
  pair.world.frames(2);
  const room::ViewId trainId = NetworkedObjects::ViewOf(train)->ViewId;
  ASSERT_NE(NetworkView::Find(*o.app, trainId), nullptr);

  hit(runner, *block);
  EXPECT_EQ(runner.MyHealth, 2);
  // A hit also halves the runner's speed factor.
  EXPECT_FLOAT_EQ(runner.SpeedController, 0.5f);
  EXPECT_TRUE(runner.animator()->getBool(MPC::AfterHit)) << "kind a plays the after-hit pose";
  pair.world.frames(2);
  // The part that is hit has no view of its own, so the runner has to go up to the parent's view
  // to have the train removed for both phones.
  hit(runner, *train->child(1));
  EXPECT_EQ(runner.MyHealth, 1);
  pair.world.frames(6);
  EXPECT_EQ(NetworkView::Find(*o.app, trainId), nullptr) << "the whole train goes on both phones";
  EXPECT_EQ(m.app->device().vibrations().size(), 0u) << "the master does not vibrate on a hit";

  // c: an obstacle with no view anywhere costs nothing and goes locally.
  engine::GameObject& plain = m.app->createObject("Loose");
  plain.setTag("OBS");
  hit(runner, plain);
  EXPECT_EQ(runner.MyHealth, 1);
  // With no view there is nothing to remove through the room, so the object is destroyed on this
  // phone only, and the health stays at 1.
  EXPECT_TRUE(plain.destroyPending());

  hit(runner, *barrier);
  EXPECT_EQ(runner.MyHealth, 0);
  // The third hit takes the last life, and from then on the runner accepts no more swipes.
  EXPECT_FALSE(runner.InputManagerBlock->enabled());
  pair.world.frames(8);

  std::vector<std::int64_t> health;
  // The first argument of "GH" is the health that is left. The list keeps the order of arrival, so
  // it also shows that no hit was sent twice or late.
  for (size_t i = 0; i < otherHears.calls.size(); ++i)
    if (otherHears.calls[i] == "GH") health.push_back(*otherHears.args[i][0].get_if<std::int64_t>());
  EXPECT_EQ(health, (std::vector<std::int64_t>{2, 1, 0}));
  // The other phone's opponent row went dark with the last "GH".
  for (auto& image : level(o)->OtherHealth) EXPECT_EQ(image->colour, (engine::Colour{0, 0, 0, 1}));
  for (auto* log : {&otherHears, &masterHears}) {
    ASSERT_EQ(log->count("FG"), 1);
    for (size_t i = 0; i < log->calls.size(); ++i) {
      if (log->calls[i] == "FG") {
        // "FG" carries the winner's id, so the runner that lost its lives names the opponent. The
        // master hears its own call too, and both logs must hold exactly one.
        EXPECT_EQ(*log->args[i][0].get_if<std::string>(), o.vnm()->MyPlayerId);
      }
    }
  }
}

TEST(RaceHits, OnTheOtherPhoneAHitHidesTheObstacleAndAsksTheMasterToRemoveIt) {
  Started pair;
  auto& m = *pair.master;
  auto& o = *pair.other;
  // Vibration depends on this setting, so it is turned on before the hit.
  o.app->prefs().setString("Vibrate", "ON");
  MPC& runner = *ownRunner(o);
  engine::GameObject* block = obstacleAhead(m, runner, "OBS/3");
  const room::ViewId id = NetworkedObjects::ViewOf(block)->ViewId;
  pair.world.frames(2);
  NetworkView* seen = NetworkView::Find(*o.app, id);
  ASSERT_NE(seen, nullptr);
  CallLog masterHears(m);

  // The runner touches its own phone's copy of the obstacle; block is the master's object and
  // belongs to another app.
  hit(runner, seen->gameObject());
  EXPECT_FALSE(seen->gameObject().activeSelf()) << "gone from this phone at once";
  EXPECT_EQ(runner.MyHealth, 2);
  ASSERT_FALSE(o.app->device().vibrations().empty());
  EXPECT_EQ(o.app->device().vibrations().back().milliseconds, 250);
  // Time for the request to reach the master and for the removal to come back. Until then the
  // obstacle is only hidden on this phone.
  pair.world.frames(8);
  EXPECT_EQ(masterHears.count("DestroyGO"), 1);
  EXPECT_EQ(NetworkView::Find(*m.app, id), nullptr);
  EXPECT_EQ(NetworkView::Find(*o.app, id), nullptr);
}

TEST(RaceHits, ABoostRunsOnThroughAHit) {
  Started pair;
  MPC& runner = *ownRunner(*pair.master);
  runner.ActiveBoostFUNX();
  engine::GameObject* block = obstacleAhead(*pair.master, runner, "OBS/3");
  pair.world.frames(1);
  hit(runner, *block);
  // Read after the hit, so that only what the boost consumes from here on is measured.
  const float before = runner.CurrentStamina;
  pair.world.run(0.35);
  EXPECT_TRUE(runner.BoostActive);
  // One tick of 1 fits into 0.35 s. An old chain still running beside the new one would have taken
  // more.
  EXPECT_FLOAT_EQ(runner.CurrentStamina, before - 1) << "the consumption chain was begun again";
}

}  // namespace
}  // namespace duelrun::testing
