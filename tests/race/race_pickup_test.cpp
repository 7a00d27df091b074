// Fruit of the race: claimed through the room, paid once, to the phone whose claim the server
// relayed first.
#include "race/race_pickup.h"
#include "tests/race/race_rig.h"

namespace duelrun::testing {
namespace {

// Both phones must be racing before a fruit is laid, since a claim needs a runner and a level
// manager on each of them.
struct Started : RacePair {
  Started() { EXPECT_TRUE(start()); world.run(0.6); }
};

// The master lays a fruit; returns its view id once both phones have it.
room::ViewId layFruit(Started& pair, const char* path) {
  // z 500 lies far ahead of runners that have only just started, so the contacts are those that
  // touch() makes.
  engine::GameObject* fruit = NetworkedObjects::Instantiate(*pair.master->app, path, {0, 1, 500}, engine::Quat::identity());
  const room::ViewId id = NetworkedObjects::ViewOf(fruit)->ViewId;
  // The service hands out freed ids again: wait for this fruit, not an earlier one in flight.
  const std::string name = fruit->name();
  // The view must have both the id and the name of this fruit. Running out of the 2 s is not
  // reported here; the tests find out when they look the view up.
  pair.world.runUntil(
      [&] {
        NetworkView* seen = NetworkView::Find(*pair.other->app, id);
        return seen && seen->gameObject().name() == name;
      },
      2);
  return id;
}

// Calls the runner's trigger handler directly, without waiting for physics. The assertion leaves
// only this helper, not the test that called it.
void touch(MatchWorld::Phone& p, room::ViewId id, bool stay = false) {
  NetworkView* view = NetworkView::Find(*p.app, id);
  ASSERT_NE(view, nullptr);
  auto* box = view->gameObject().getComponent<engine::BoxCollider>();
  if (stay)
    ownRunner(p)->onTriggerStay(*box);
  else
    ownRunner(p)->onTriggerEnter(*box);
}

// Null once the fruit is gone from this phone. The component goes with its object, so look it up
// again after every frame and do not keep the pointer.
MPickUps* pickup(MatchWorld::Phone& p, room::ViewId id) {
  NetworkView* view = NetworkView::Find(*p.app, id);
  return view ? view->gameObject().getComponent<MPickUps>() : nullptr;
}

TEST(RacePickups, AFruitTouchedByBothAtOncePaysOnlyOne) {
  Started pair;
  const room::ViewId id = layFruit(pair, "Pickups/Pine");
  // Scores are compared as gains, because the runners may already have earned something before the
  // fruit was laid.
  const int before[2] = {level(*pair.master)->BonasScore, level(*pair.other)->BonasScore};
  touch(*pair.master, id);
  // No frame runs between the two touches, so the second phone claims before it can hear of the
  // first claim.
  touch(*pair.other, id);
  MPickUps* onMaster = pickup(*pair.master, id);
  MPickUps* onOther = pickup(*pair.other, id);
  ASSERT_TRUE(onMaster && onOther);
  // The claim is noted on the toucher's own phone at once, before the room has relayed anything.
  EXPECT_EQ(onMaster->PickerName, "MP");
  EXPECT_FALSE(onMaster->getComponent<engine::BoxCollider>()->enabled()) << "no more contacts";
  // Catch the decision before the fruit goes.
  bool decided = false;
  for (int i = 0; i < 60 && !decided; ++i) {
    pair.world.frames(1);
    onMaster = pickup(*pair.master, id);
    onOther = pickup(*pair.other, id);
    // A fruit may be paid for and removed between two looks, so a missing one also counts as
    // decided.
    decided = (onMaster && onMaster->paid()) || (onOther && onOther->paid()) || !onMaster || !onOther;
  }
  pair.world.run(1);
  const int gained[2] = {level(*pair.master)->BonasScore - before[0], level(*pair.other)->BonasScore - before[1]};
  // Which phone wins depends on the relay, so the test checks the sum: one payment of 9 gives 9,
  // two would give 18. The next check makes sure that it was not shared.
  EXPECT_EQ(gained[0] + gained[1], 9) << gained[0] << " + " << gained[1];
  EXPECT_TRUE(gained[0] == 0 || gained[1] == 0);
  EXPECT_EQ(NetworkView::Find(*pair.master->app, id), nullptr) << "gone on both phones";
  EXPECT_EQ(NetworkView::Find(*pair.other->app, id), nullptr);
}

TEST(RacePickups, TheOtherPhonesFruitPaysItsOwnRunnerOnceHoweverOftenItClaimed) {
  Started pair;
  auto& o = *pair.other;
  const room::ViewId id = layFruit(pair, "Pickups/Pine");
  MPC& runner = *ownRunner(o);
  runner.CurrentStamina = 5;
  const int score = level(o)->BonasScore;
  const int masterScore = level(*pair.master)->BonasScore;
  // The master's stamina is noted too, to show that the fruit did not refill the wrong runner.
  const float masterStamina = ownRunner(*pair.master)->CurrentStamina;
  // Staying in the trigger claims on every step until the trigger is off.
  touch(o, id);
  touch(o, id, true);
  touch(o, id, true);
  pair.world.run(1);

  EXPECT_EQ(level(o)->BonasScore, score + 9);
  EXPECT_NEAR(runner.CurrentStamina, 5.4f, 0.11f) << "0.4 and at most one 0.1 recharge tick";
  EXPECT_EQ(level(*pair.master)->BonasScore, masterScore) << "the opponent's phone only marks it";
  // The margin of 0.21 leaves room for two recharge ticks of 0.1, yet the fruit's 0.4 would break
  // it.
  EXPECT_NEAR(ownRunner(*pair.master)->CurrentStamina, masterStamina, 0.21f);
  EXPECT_EQ(NetworkView::Find(*pair.master->app, id), nullptr);
}

TEST(RacePickups, AFruitTheOpponentTookIsMarkedAndNeverPaysHere) {
  Started pair;
  const room::ViewId id = layFruit(pair, "Pickups/Banana");
  const int scores[2] = {level(*pair.master)->BonasScore, level(*pair.other)->BonasScore};
  touch(*pair.master, id);
  bool marked = false;
  for (int i = 0; i < 60 && !marked; ++i) {
    pair.world.frames(1);
    MPickUps* seen = pickup(*pair.other, id);
    // PickerName is told from the phone that holds it: the master's claim reads "MP" on the master
    // and "OP" here. A fruit already removed counts as well, since the mark may have come and gone
    // between two frames.
    marked = !seen || seen->PickerName == "OP";
  }
  EXPECT_TRUE(marked);
  pair.world.run(1);
  EXPECT_EQ(level(*pair.other)->BonasScore, scores[1]);
  // A banana pays 5 where the pine pays 9.
  EXPECT_EQ(level(*pair.master)->BonasScore, scores[0] + 5);
}

}  // namespace
}  // namespace duelrun::testing
