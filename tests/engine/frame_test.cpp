// The frame: phase order, fixed steps against scaled time, component lifecycle,
// destroys, tags, guarded callbacks.
#include <stdexcept>

#include "tests/engine/engine_test_support.h"

namespace duelrun::engine::testing {
namespace {

// Drives a whole App through its public frame call and checks what the callbacks wrote into a
// shared trace. The tests build objects, run frames at chosen clock values, then compare the trace
// with an exact sequence or count its entries. Most of the numbers follow from one rule: frame 0
// only sets the starting clock, and afterwards a fixed step falls due for every 20,000
// microseconds of scaled game time. Destroys and scene loads are requested during a frame and take
// effect at its end, so references to a victim must not be used once that frame has run.
Routine noteNow(Trace* t, std::string what) {
  co_await WaitForSeconds(0);
  t->push_back(std::move(what));
}

// Suspends until the end-of-frame point, so its entry comes after every late update of the frame.
// That distinguishes it from noteNow, whose zero wait is already over in the frame that started it
// and resumes between update and late update.
Routine noteAtEnd(Trace* t, std::string what) {
  co_await EndOfFrame();
  t->push_back(std::move(what));
}

// Each phase leaves one entry, so a single comparison fixes the order of the whole frame. The
// destroy and the scene load are both requested during update, yet they appear last: the victim is
// destroyed first, and only then is scene 0 unloaded and scene 1 built.
TEST(FrameOrder, PhasesRunInTheDocumentedOrder) {
  Trace t;
  App app{AppConfig{}};
  app.scenes().add(0, "first", [&](App& a) {
    a.createObject("victim").addComponent<Hooks>().onDestroyed = [&] { t.push_back("destroy"); };
  });
  app.scenes().add(1, "second", [&](App&) { t.push_back("scene build"); });
  app.scenes().onUnloaded(&t, [&](int i) { t.push_back("unloaded " + std::to_string(i)); });
  app.scenes().onLoaded(&t, [&](int i) { t.push_back("loaded " + std::to_string(i)); });
  app.scenes().load(0);

  GameObject& runner = app.createObject("runner");
  // The load of scene 0 is already queued, and the runner and the zone must outlive it, as well as
  // the later load of scene 1.
  app.dontDestroyOnLoad(&runner);
  runner.addComponent<RigidBody>().isKinematic = true;
  runner.addComponent<BoxCollider>().isTrigger = true;
  Hooks& hooks = runner.addComponent<Hooks>();
  GameObject& zone = app.createObject("zone");
  app.dontDestroyOnLoad(&zone);
  // Both boxes keep their default place, so they overlap and the first fixed step reports a
  // contact. The zone has no Hooks, which keeps that contact to a single entry.
  zone.addComponent<BoxCollider>().isTrigger = true;
  app.setStepObserver([&] { t.push_back("step observer"); });
  app.addServicePump([&] { t.push_back("pump"); });

  app.frame(0);  // no fixed step yet; scene 0 loads at its end
  ASSERT_EQ(app.scenes().active(), 0);
  // Drops what the first load recorded. The runner's hooks are set only after this point, so frame
  // 0 cannot have used them.
  t.clear();

  // The fixed step comes first in the frame, so seeing the key here proves that input is applied
  // before the steps run and not just before update.
  hooks.onFixed = [&] { t.push_back(app.input().key(Key::Space) ? "fixed, input seen" : "fixed, no input"); };
  hooks.onEnter = [&](Collider&) { t.push_back("contact"); };
  hooks.onUpdate = [&] {
    t.push_back("update");
    hooks.startRoutine(noteNow(&t, "routine"));
    hooks.startRoutine(noteAtEnd(&t, "end of frame routine"));
    app.destroy(app.find("victim"));
    app.scenes().load(1);
  };
  hooks.onLate = [&] { t.push_back("late"); };
  InputFrame input;
  input.keysHeld.insert(Key::Space);
  app.frame(Clock::kFixedStepMicros, input);  // exactly one fixed step

  const Trace expected = {"fixed, input seen", "contact", "step observer", "update", "routine",  "late",
                          "end of frame routine", "pump", "destroy", "unloaded 0", "scene build", "loaded 1"};
  EXPECT_EQ(t, expected);
}

// One row gives a time scale, a number of frame intervals and the exact totals they must produce.
// For example, 120 intervals at 60 fps are 2 s of real time, which at scale 0.5 make 1,000,000
// game microseconds and 50 steps.
struct StepCase {
  const char* name;
  double scale;
  int frames;  // at 60 fps after frame 0
  int64_t fixedSteps;
  int64_t gameMicros;
};

class FixedSteps : public ::testing::TestWithParam<StepCase> {};

// Totals are compared exactly because tiny losses per frame would add up. At a third of normal
// speed a frame adds about 5,555.67 or 5,555.33 microseconds; cutting each to 5,555 would give
// 999,900 after 180 frames, and the fiftieth step would be missed.
TEST_P(FixedSteps, FollowScaledGameTimeWithoutDrift) {
  const StepCase& c = GetParam();
  App app{AppConfig{}};
  Hooks& hooks = app.createObject("o").addComponent<Hooks>();
  int64_t fixedCalls = 0;
  bool stepLengthKept = true;
  hooks.onFixed = [&] {
    ++fixedCalls;
    // The flag keeps a failure from any step, where a plain assignment would show only the last
    // one. The step length stays 0.02 whatever the scale is: scaling changes how many steps run,
    // not how long each one is.
    stepLengthKept = stepLengthKept && app.time().deltaTime() == 0.02;
  };
  app.time().setTimeScale(c.scale);
  Frames frames{app};
  // One extra frame is needed because frame 0 has no interval before it.
  frames.run(c.frames + 1);
  EXPECT_EQ(app.time().gameMicros(), c.gameMicros);
  EXPECT_EQ(app.time().fixedSteps(), c.fixedSteps);
  EXPECT_EQ(fixedCalls, c.fixedSteps);
  EXPECT_TRUE(stepLengthKept);
}

INSTANTIATE_TEST_SUITE_P(Scales, FixedSteps,
                         ::testing::Values(StepCase{"real_time_one_second", 1.0, 60, 50, 1'000'000},
                                           StepCase{"real_time_one_minute", 1.0, 3600, 3000, 60'000'000},
                                           StepCase{"stopped", 0.0, 60, 0, 0},
                                           StepCase{"half_speed", 0.5, 120, 50, 1'000'000},
                                           StepCase{"half_speed_one_minute", 0.5, 7200, 3000, 60'000'000},
                                           StepCase{"third_speed", 1.0 / 3, 180, 50, 1'000'000},
                                           StepCase{"double_speed", 2.0, 60, 100, 2'000'000}),
                         CaseName());

// A new scale applies to the whole interval that ends at the next frame. The four stretches add 1
// s, 0.5 s, nothing and 0.5 s, which makes 2 s of game time and 2,000,000 / 20,000 = 100 steps.
TEST(FixedSteps, ScaleChangesMidRunKeepGameTimeExact) {
  App app{AppConfig{}};
  Frames frames{app};
  frames.run(61);  // 1 s
  app.time().setTimeScale(0.5);
  frames.run(60);  // +0.5 s
  app.time().setTimeScale(0);
  frames.run(60);
  app.time().setTimeScale(1);
  frames.run(30);  // +0.5 s
  EXPECT_EQ(app.time().gameMicros(), 2'000'000);
  EXPECT_EQ(app.time().fixedSteps(), 100);
}

// One second in a single frame makes 50 steps due, but only the capped number runs. The rest is
// discarded, so the next frame, 16,667 microseconds later, runs none, and the one after runs one
// because 33,333 microseconds have then passed. A kept backlog would make both of them catch up.
TEST(FixedSteps, ALongFrameRunsAtMostEightAndDropsTheBacklog) {
  App app{AppConfig{}};
  app.frame(0);
  app.frame(1'000'000);
  EXPECT_EQ(app.time().fixedSteps(), Clock::kMaxFixedStepsPerFrame);
  app.frame(1'016'667);
  EXPECT_EQ(app.time().fixedSteps(), Clock::kMaxFixedStepsPerFrame);
  app.frame(1'033'333);
  EXPECT_EQ(app.time().fixedSteps(), Clock::kMaxFixedStepsPerFrame + 1);
}

// Copies the entries from index `from` to the end. `from` must not exceed the size of the trace.
Trace since(const Trace& t, size_t from) { return Trace(t.begin() + static_cast<ptrdiff_t>(from), t.end()); }

// At 60 fps the frames fall at 0, 16,667 and 33,333 microseconds, so the step due at 20,000 runs
// in the third frame, ahead of its update. Start appears once, in the first frame.
TEST(Lifecycle, AwakeAndEnableAtCreationStartOnceBeforeTheFirstUpdate) {
  Trace t;
  App app{AppConfig{}};
  app.createObject("o").addComponent<Probe>(t, "p");
  EXPECT_EQ(t, (Trace{"p awake", "p enable"}));
  Frames frames{app};
  frames.run(3);  // a fixed step in frame 2
  EXPECT_EQ(since(t, 2), (Trace{"p start", "p update", "p late", "p update", "p late", "p fixed", "p update", "p late"}));
}

// The exact trace shows that callbacks wait until the template is fully built. Were they called as
// each component is added, as happens outside a template, the switched-off Probe would also have
// recorded an enable and a disable.
TEST(Lifecycle, SwitchedOffComponentAwakesWithItsObjectAndStartsOnFirstEnable) {
  Trace t;
  App app{AppConfig{}};
  app.templates().add("Test/Sleepy", [&](App& a) -> GameObject& {
    GameObject& root = a.createObject("root");
    root.addComponent<Probe>(t, "off").setEnabled(false);
    GameObject& child = a.createObject("inactive child", &root);
    child.setActive(false);
    child.addComponent<Probe>(t, "child");
    return root;
  });
  GameObject* root = app.instantiate("Test/Sleepy");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(t, Trace{"off awake"});

  Frames frames{app};
  frames.run(2);
  EXPECT_EQ(t, Trace{"off awake"});

  root->getComponent<Probe>()->setEnabled(true);
  root->findChild("inactive child")->setActive(true);
  frames.next();
  // This is the third frame, so it contains a fixed step, and both starts come before it. Each
  // phase visits both components before the next phase begins.
  EXPECT_EQ(since(t, 1), (Trace{"off enable", "child awake", "child enable", "off start", "child start", "off fixed",
                                "child fixed", "off update",
                                "child update", "off late", "child late"}));
}

// A component is on only when its own switch, its object and every parent are on, and a callback
// comes only when that combined state changes. Repeated calls are therefore silent, and so is
// turning the child on under an inactive parent. The parent's return then enables both.
TEST(Lifecycle, EnableAndDisableOnEverySwitchThatReachesTheComponent) {
  Trace t;
  App app{AppConfig{}};
  GameObject& parent = app.createObject("parent");
  parent.addComponent<Probe>(t, "p");
  GameObject& child = app.createObject("child", &parent);
  Probe& c = child.addComponent<Probe>(t, "c");
  t.clear();

  c.setEnabled(false);
  c.setEnabled(false);
  c.setEnabled(true);
  child.setActive(false);
  parent.setActive(false);  // the child is off already
  child.setActive(true);    // still under an inactive parent
  parent.setActive(true);
  parent.setActive(true);
  EXPECT_EQ(t, (Trace{"c disable", "c enable", "c disable", "p disable", "p enable", "c enable"}));
}

// The weak references must hold through late update and be empty after the frame. Only one frame
// may run here, because the update hook keeps a plain reference to the victim and would use it
// again after its death.
TEST(Destroy, TakesEffectAtTheEndOfTheFrameWithItsChildren) {
  Trace t;
  App app{AppConfig{}};
  GameObject& victim = app.createObject("victim");
  Probe& probe = victim.addComponent<Probe>(t, "v");
  GameObject& child = app.createObject("child", &victim);
  child.addComponent<Probe>(t, "child");
  Ref<GameObject> victimRef(&victim), childRef(&child);
  Ref<Probe> probeRef(&probe);

  Hooks& killer = app.createObject("killer").addComponent<Hooks>();
  // Starts as false, so the test also fails if late update is not reached at all.
  bool seenDuringFrame = false;
  killer.onUpdate = [&] {
    app.destroy(&victim);
    EXPECT_TRUE(victim.destroyPending());
  };
  killer.onLate = [&] { seenDuringFrame = victimRef && childRef && probeRef; };
  Frames frames{app};
  frames.next();

  EXPECT_TRUE(seenDuringFrame);
  EXPECT_FALSE(victimRef);
  EXPECT_FALSE(childRef);
  EXPECT_FALSE(probeRef);
  EXPECT_EQ(app.find("victim"), nullptr);
  EXPECT_EQ(countOf(t, "v destroy"), 1);
  EXPECT_EQ(countOf(t, "child destroy"), 1);
  EXPECT_EQ(app.objects().size(), 1u);
}

// The delay counts game time from the call, and the deadline is inclusive: frame 30 falls at
// exactly 500,000 microseconds and removes the object in that same frame.
TEST(Destroy, AfterSecondsOfGameTime) {
  App app{AppConfig{}};
  Frames frames{app};
  frames.next();  // t = 0
  Ref<GameObject> ref(&app.createObject("timed"));
  app.destroy(ref.get(), 0.5);
  frames.run(29);  // t = 0.483 s
  EXPECT_TRUE(ref);
  frames.next();  // t = 0.5 s
  EXPECT_FALSE(ref);
}

TEST(Destroy, ASingleComponentLeavesTheObjectAndItsOtherComponents) {
  Trace t;
  App app{AppConfig{}};
  GameObject& o = app.createObject("runner");
  Probe& gone = o.addComponent<Probe>(t, "gone");
  o.addComponent<Hooks>();
  Ref<Probe> goneRef(&gone);
  Frames frames{app};
  frames.next();

  app.destroy(&gone);
  // Lookups stop finding the component as soon as the destroy is requested, although it stays
  // alive until the frame ends.
  EXPECT_EQ(o.getComponent<Probe>(), nullptr);
  EXPECT_TRUE(goneRef) << "the component lives until the end of the frame";
  frames.next();
  EXPECT_FALSE(goneRef);
  EXPECT_TRUE(Ref<GameObject>(&o));
  EXPECT_NE(o.getComponent<Hooks>(), nullptr);
  EXPECT_EQ(o.components().size(), 1u);
  EXPECT_EQ(countOf(t, "gone destroy"), 1);
  const int updates = countOf(t, "gone update");
  frames.next();
  EXPECT_EQ(countOf(t, "gone update"), updates);
}

// Tags are given in the order c, a, b, so the result a, b, c can only come from creation order.
// Inactive objects and those waiting to be destroyed are left out at once, without a frame in
// between.
TEST(Tags, FindReturnsActiveObjectsInCreationOrderAndUndeclaredTagsThrow) {
  App app{AppConfig{}};
  app.declareTag("Fruit");
  GameObject& a = app.createObject("a");
  GameObject& b = app.createObject("b");
  GameObject& c = app.createObject("c");
  c.setTag("Fruit");
  a.setTag("Fruit");
  b.setTag("Fruit");
  EXPECT_EQ(app.findAllWithTag("Fruit"), (std::vector<GameObject*>{&a, &b, &c}));
  a.setActive(false);
  EXPECT_EQ(app.findWithTag("Fruit"), &b);
  EXPECT_EQ(app.findAllWithTag("Fruit"), (std::vector<GameObject*>{&b, &c}));
  b.setTag("Untagged");
  EXPECT_EQ(app.findAllWithTag("Fruit"), (std::vector<GameObject*>{&c}));
  app.destroy(&c);
  EXPECT_EQ(app.findWithTag("Fruit"), nullptr);

  EXPECT_THROW(app.findWithTag("Coin"), UnknownTagError);
  EXPECT_THROW(app.findAllWithTag("Coin"), UnknownTagError);
  EXPECT_THROW(b.setTag("Coin"), UnknownTagError);
  // The rejected tag leaves the previous one in place.
  EXPECT_EQ(b.tag(), "Untagged");
}

// What a caller asks of a tagged object: an interface, not the component's own class.
class Screen {
 public:
  // Makes the interface polymorphic, which a run-time cast across from a component to this
  // unrelated base requires.
  virtual ~Screen() = default;
};
class ScreenPanel : public Component, public Screen {};

// The search settles on one object first and only then looks for the component. With "off"
// inactive that object is "bare", so the answer is null until it gets a panel, even though "later"
// has one. Once "off" is active again it was created earliest, so its own panel is returned.
TEST(Tags, AComponentIsLookedForOnTheFirstActiveHolderOnly) {
  App app{AppConfig{}};
  app.declareTag("Hub");
  GameObject& off = app.createObject("off");
  off.setTag("Hub");
  ScreenPanel& hidden = off.addComponent<ScreenPanel>();
  off.setActive(false);
  GameObject& bare = app.createObject("bare");
  bare.setTag("Hub");
  GameObject& later = app.createObject("later");
  later.setTag("Hub");
  later.addComponent<ScreenPanel>();

  EXPECT_EQ(app.findComponentWithTag<Screen>("Hub"), nullptr)
      << "the first active holder carries none; a later holder's is not taken instead";
  ScreenPanel& shown = bare.addComponent<ScreenPanel>();
  EXPECT_EQ(app.findComponentWithTag<Screen>("Hub"), static_cast<Screen*>(&shown));
  app.destroy(&shown);
  EXPECT_EQ(app.findComponentWithTag<ScreenPanel>("Hub"), nullptr) << "a component being destroyed is gone";
  off.setActive(true);
  EXPECT_EQ(app.findComponentWithTag<ScreenPanel>("Hub"), &hidden);
  EXPECT_EQ(app.findComponentWithTag<ScreenPanel>("Friends"), nullptr) << "an undeclared tag finds nothing and throws not";
}

// Notes every callback, and throws from the one it is given.
class Thrower : public Component {
 public:
  Thrower(Trace& trace, std::string phase) : trace_(&trace), phase_(std::move(phase)) {}
  void awake() override { hit("awake"); }
  void onEnable() override { hit("enable"); }
  void start() override { hit("start"); }
  void fixedUpdate() override { hit("fixed"); }
  void update() override { hit("update"); }
  void lateUpdate() override { hit("late"); }

 private:
  // Records before throwing, so a failed callback is still counted and a second attempt would show
  // up.
  void hit(const std::string& phase) {
    trace_->push_back("thrower " + phase);
    if (phase == phase_) throw std::runtime_error("thrown in " + phase);
  }
  Trace* trace_;
  std::string phase_;
};

// The name serves both as the case name and as the phase to throw in, so it must match a string
// passed to hit and the matching Probe event.
struct PhaseCase {
  const char* name;
};

class CallbackException : public ::testing::TestWithParam<PhaseCase> {};

// The sibling Probe comes after the Thrower on the same object, so its entry shows that the
// exception did not stop the remaining components. Frames fall at 0, 20,000 and 40,000
// microseconds, giving three updates, three late updates and two fixed steps. Start is counted
// once even when it throws: it is not retried.
TEST_P(CallbackException, IsLoggedAndEndsOnlyThatCallback) {
  const std::string phase = GetParam().name;
  Trace t;
  App app{AppConfig{}};
  // Must be in place before the components are added, since awake and enable already throw at that
  // moment.
  LogCatcher logs{app};
  GameObject& o = app.createObject("o");
  o.addComponent<Thrower>(t, phase);
  o.addComponent<Probe>(t, "sibling");
  Frames frames{app, 50};  // one fixed step per frame after the first
  frames.run(3);

  EXPECT_GE(countOf(t, "sibling " + phase), 1);
  EXPECT_EQ(countOf(t, "thrower start"), 1);
  EXPECT_EQ(countOf(t, "thrower update"), 3);
  EXPECT_EQ(countOf(t, "thrower late"), 3);
  EXPECT_EQ(countOf(t, "thrower fixed"), 2);
  ASSERT_FALSE(logs.errors.empty());
  EXPECT_NE(logs.errors[0].find("thrown in " + phase), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Phases, CallbackException,
                         ::testing::Values(PhaseCase{"awake"}, PhaseCase{"enable"}, PhaseCase{"start"},
                                           PhaseCase{"fixed"}, PhaseCase{"update"}, PhaseCase{"late"}),
                         CaseName());

}  // namespace
}  // namespace duelrun::engine::testing
