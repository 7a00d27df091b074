// Two Apps in one process are two phones: nothing leaks from one to the other.
#include "tests/engine/engine_test_support.h"

namespace duelrun::engine::testing {
namespace {

// Runs pairs of Apps side by side, changes one and checks that the other did not notice: routines,
// clocks, object handles, tags, class-wide slots, random numbers, saved values and physics. The
// routine here never finishes; it adds one to its counter each time a new frame resumes it, so the
// counter tells how many frames its App has run. An App moves only when its own frames are run,
// which is why most checks step one and leave the other still.
Routine countFrames(int* count) {
  for (;;) {
    co_await NextFrame();
    ++*count;
  }
}

TEST(TwoApps, RoutinesClocksAndObjectsAreTheirOwn) {
  App a{AppConfig{.seed = 1, .dataDir = {}, .label = "a"}};
  App b{AppConfig{.seed = 1, .dataDir = {}, .label = "b"}};
  int countA = 0, countB = 0;
  Hooks& hostA = a.createObject("host").addComponent<Hooks>();
  Hooks& hostB = b.createObject("host").addComponent<Hooks>();
  hostA.startRoutine(countFrames(&countA));
  hostB.startRoutine(countFrames(&countB));
  // Equal ids make the handle check below telling: a table of objects shared by both Apps would
  // mix up the two hosts.
  ASSERT_EQ(hostA.gameObject().id(), hostB.gameObject().id()) << "ids are per App";

  // A time scale of 0 must not hold back routines that wait for frames, so five frames still count
  // five.
  a.time().setTimeScale(0);
  Frames framesA{a};
  framesA.run(5);
  EXPECT_EQ(countA, 5);
  EXPECT_EQ(countB, 0);
  // An App that has not run a frame yet reports -1.
  EXPECT_EQ(b.time().frameCount(), -1);
  EXPECT_EQ(b.time().timeScale(), 1.0);

  Ref<GameObject> refB(&hostB.gameObject());
  a.destroy(&hostA.gameObject());
  // A destroy takes effect at the end of a frame, so the App needs one more before the handle is
  // tested.
  a.frame(frameClock(5));
  EXPECT_TRUE(refB) << "a destroy in one App never empties a handle of the other";
  EXPECT_EQ(b.find("host"), &hostB.gameObject());
}

TEST(TwoApps, TagsAndClassWideSlotsAreTheirOwn) {
  App a{AppConfig{}};
  App b{AppConfig{}};
  a.declareTag("Fruit");
  a.createObject("apple").setTag("Fruit");
  EXPECT_NE(a.findWithTag("Fruit"), nullptr);
  EXPECT_THROW(b.findWithTag("Fruit"), UnknownTagError);

  Hooks& manager = a.createObject("manager").addComponent<Hooks>();
  a.classWide<Hooks>() = &manager;
  EXPECT_EQ(a.classWide<Hooks>().get(), &manager);
  EXPECT_FALSE(b.classWide<Hooks>());
}

TEST(TwoApps, EqualSeedsGiveEqualRandomSequencesAndOtherSeedsOthers) {
  App a{AppConfig{.seed = 42, .dataDir = {}, .label = "a"}};
  App b{AppConfig{.seed = 42, .dataDir = {}, .label = "b"}};
  App c{AppConfig{.seed = 43, .dataDir = {}, .label = "c"}};
  std::vector<float> fromA, fromB, fromC;
  for (int i = 0; i < 32; ++i) {
    // Each round draws a float and an integer, so both kinds of range take part in the comparison.
    fromA.push_back(a.random().range(0.0f, 10.0f) + static_cast<float>(a.random().range(0, 1000)));
    fromB.push_back(b.random().range(0.0f, 10.0f) + static_cast<float>(b.random().range(0, 1000)));
    fromC.push_back(c.random().range(0.0f, 10.0f) + static_cast<float>(c.random().range(0, 1000)));
  }
  EXPECT_EQ(fromA, fromB);
  EXPECT_NE(fromA, fromC);
}

TEST(TwoApps, StoresAreSeparateInMemoryAndOnDisk) {
  App a{AppConfig{}};
  App b{AppConfig{}};
  a.prefs().setInt("Coins", 5);
  EXPECT_EQ(b.prefs().getInt("Coins"), 0);

  ScratchDir dir;
  {
    // Seed and key are the same in both; only the directory differs, so a mixed-up store would
    // show the wrong number.
    App one{AppConfig{.seed = 1, .dataDir = dir.path() / "one", .label = "one"}};
    App two{AppConfig{.seed = 1, .dataDir = dir.path() / "two", .label = "two"}};
    one.prefs().setInt("Coins", 1);
    two.prefs().setInt("Coins", 2);
    one.frame(0);
    two.frame(0);
  }
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((App{AppConfig{.seed = 1, .dataDir = dir.path() / "one", .label = "one"}}.prefs().getInt("Coins")), 1);
  EXPECT_EQ((App{AppConfig{.seed = 1, .dataDir = dir.path() / "two", .label = "two"}}.prefs().getInt("Coins")), 2);
}

TEST(TwoApps, PhysicsWorldsAreSeparate) {
  App a{AppConfig{}};
  App b{AppConfig{}};
  GameObject& floor = a.createObject("floor");
  // A box of height 1 centred at -0.5 has its top at y = 0, so a runner below 0 has passed the
  // level where this floor would have stopped it.
  floor.transform().localPosition = {0, -0.5f, 0};
  floor.addComponent<BoxCollider>().size = {100, 1, 100};
  GameObject& runner = b.createObject("runner");
  runner.transform().localPosition = {0, 0.5f, 0};
  runner.addComponent<BoxCollider>();
  runner.addComponent<RigidBody>();
  Frames frames{b, 50};
  frames.run(30);
  EXPECT_LT(runner.transform().position().y, 0.0f) << "the floor of the other App holds nothing here";
}

}  // namespace
}  // namespace duelrun::engine::testing
