// The kinematic physics layer: push-out, contact and trigger reports, shapes, layers.
#include <functional>
#include <stdexcept>

#include "tests/engine/engine_test_support.h"

namespace duelrun::engine::testing {
namespace {

// Places simple boxes and capsules in a small world, runs an exact number of fixed steps and
// checks positions, velocities and the contact entries left by Probes. World runs the first frame
// itself, so each later frame is one step of 0.02 s and distances can be worked out by hand. Box
// sizes are full extents, so a box of size 1 reaches 0.5 from its centre. The shape tests need no
// steps and ask the overlap function directly.
float along(Vec3 v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// The position is local, which equals the world position here because the object has no parent.
// The object is returned so that callers can chain a Probe or a layer onto it.
GameObject& boxAt(App& app, const std::string& name, Vec3 position, Vec3 size, bool trigger = false) {
  GameObject& o = app.createObject(name);
  o.transform().localPosition = position;
  auto& box = o.addComponent<BoxCollider>();
  box.size = size;
  box.isTrigger = trigger;
  return o;
}

// Without gravity a body keeps the velocity it was given, so a test can predict its path exactly.
// The kinematic bodies in these tests are moved with movePosition instead.
RigidBody& addBody(GameObject& o, bool gravity, bool kinematic = false) {
  auto& body = o.addComponent<RigidBody>();
  body.useGravity = gravity;
  body.isKinematic = kinematic;
  return body;
}

// Only the contact and trigger entries of a trace.
Trace contacts(const Trace& t) {
  Trace out;
  // Probe entries read label, event, other object, so the spaces around each word match only an
  // event in the middle and skip entries such as "runner update". The order of the trace is kept.
  for (const auto& e : t)
    for (const char* kind : {" enter ", " stay ", " exit ", " collide "})
      if (e.find(kind) != std::string::npos) out.push_back(e);
  return out;
}

// 50 fps: every frame after the first runs exactly one fixed step.
struct World {
  // The order of the members matters: the log catcher and the frame runner are built from the App,
  // and the trace comes before it, so it outlives the App whose Probes write to it.
  Trace t;
  App app{AppConfig{}};
  LogCatcher logs{app};
  Frames frames{app, 50};
  // Uses up the frame at clock 0, which has no fixed step. After that, steps(n) means exactly n
  // steps.
  World() { frames.next(); }
  void steps(int n) { frames.run(n); }
};

// The floor's top is at -0.5 + 0.5 = 0 and the capsule is 2 high, so its centre comes to rest at y
// = 1. In 100 steps, or 2 s, it runs 2 * 2 = 4 along z, because push-out removes only the downward
// speed. Resting counts as one lasting contact, so each side hears of it once and not at every
// step.
TEST(PhysicsPushOut, ABodyWithGravityRestsOnABoxFloorAndKeepsItsRunningSpeed) {
  World w;
  GameObject& floor = boxAt(w.app, "floor", {0, -0.5f, 0}, {100, 1, 100});
  floor.addComponent<Probe>(w.t, "floor");
  GameObject& runner = w.app.createObject("runner");
  runner.transform().localPosition = {0, 1.5f, 0};
  auto& capsule = runner.addComponent<CapsuleCollider>();
  capsule.radius = 0.5f;
  capsule.height = 2;
  RigidBody& body = addBody(runner, true);
  body.velocity = {0, 0, 2};
  runner.addComponent<Probe>(w.t, "runner");

  w.steps(100);
  EXPECT_NEAR(runner.transform().position().y, 1.0f, 1e-3f);
  EXPECT_EQ(body.velocity.y, 0.0f);
  EXPECT_EQ(body.velocity.z, 2.0f);
  EXPECT_NEAR(runner.transform().position().z, 4.0f, 1e-3f);
  EXPECT_EQ(contacts(w.t), (Trace{"floor collide runner", "runner collide floor"}));

  // Lifted clear, it lands again: a new pair contact.
  runner.transform().localPosition = {0, 3, 0};
  w.steps(100);
  // The trace was not cleared, so the total of two is the first landing plus this one.
  EXPECT_EQ(countOf(w.t, "runner collide floor"), 2);
}

struct PushCase {
  const char* name;
  Vec3 wallAt, wallSize, velocity;
  int axis;
  float restingAt;  // the body's centre along the axis, touching the wall
};

class PhysicsPushOutAxis : public ::testing::TestWithParam<PushCase> {};

// At speed 5 the mover advances 0.1 per step, so it passes 0.2 within three steps and is pressed
// against the wall for the rest of the ten. The overlap is then about 0.1 on the wall's axis and
// far larger on the other two, which is why that axis is chosen. The sideways speed must survive
// unchanged, so it is compared exactly.
TEST_P(PhysicsPushOutAxis, AlongLeastPenetrationLosingOnlyThatVelocity) {
  const PushCase& c = GetParam();
  World w;
  boxAt(w.app, "wall", c.wallAt, c.wallSize);
  GameObject& mover = boxAt(w.app, "mover", {}, {1, 1, 1});
  RigidBody& body = addBody(mover, false);
  body.velocity = c.velocity;
  w.steps(10);
  EXPECT_NEAR(along(mover.transform().position(), c.axis), c.restingAt, 1e-4f);
  EXPECT_EQ(along(body.velocity, c.axis), 0.0f);
  for (int other = 0; other < 3; ++other) {
    if (other != c.axis) {
      EXPECT_EQ(along(body.velocity, other), along(c.velocity, other));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Axes, PhysicsPushOutAxis,
    ::testing::Values(PushCase{"plus_x", {1.2f, 0, 0}, {1, 10, 10}, {5, 0.5f, 0}, 0, 0.2f},
                      PushCase{"minus_x", {-1.2f, 0, 0}, {1, 10, 10}, {-5, 0, 0.5f}, 0, -0.2f},
                      PushCase{"plus_y", {0, 1.2f, 0}, {10, 1, 10}, {0.5f, 5, 0}, 1, 0.2f},
                      PushCase{"minus_z", {0, 0, -1.2f}, {10, 10, 1}, {0.5f, 0, -5}, 2, -0.2f}),
    CaseName());

// The sensor spans -1 to 1 and meets left, which ends at -0.95, but not right, which begins at
// 1.05. Moved by 0.2 it spans -0.8 to 1.2, so it drops left, keeps middle and reaches right. All
// enters of a step come before its stays and all stays before its exits; within each kind,
// receivers follow creation order, so the sensor is last.
TEST(PhysicsTriggers, EntersThenStaysThenExitsWithinAStepInReceiverCreationOrder) {
  World w;
  boxAt(w.app, "left", {-1.2f, 0, 0}, {0.5f, 1, 1}, true).addComponent<Probe>(w.t, "left");
  boxAt(w.app, "middle", {0, 0, 0}, {0.5f, 1, 1}, true).addComponent<Probe>(w.t, "middle");
  boxAt(w.app, "right", {1.3f, 0, 0}, {0.5f, 1, 1}, true).addComponent<Probe>(w.t, "right");
  GameObject& sensor = boxAt(w.app, "sensor", {}, {2, 1, 1}, true);
  RigidBody& body = addBody(sensor, false, true);
  sensor.addComponent<Probe>(w.t, "sensor");

  w.steps(1);
  EXPECT_EQ(contacts(w.t), (Trace{"left enter sensor", "middle enter sensor", "sensor enter left", "sensor enter middle"}));
  w.t.clear();
  w.steps(1);
  EXPECT_EQ(contacts(w.t), (Trace{"left stay sensor", "middle stay sensor", "sensor stay left", "sensor stay middle"}));
  w.t.clear();

  body.movePosition({0.2f, 0, 0});  // leaves left, keeps middle, reaches right
  w.steps(1);
  EXPECT_EQ(contacts(w.t), (Trace{"right enter sensor", "sensor enter right", "middle stay sensor", "sensor stay middle",
                                  "left exit sensor", "sensor exit left"}));
  w.t.clear();
  w.steps(3);
  EXPECT_EQ(countOf(w.t, "sensor stay middle"), 3);
  EXPECT_EQ(countOf(w.t, "sensor stay right"), 3);
  // Two remaining pairs, two receivers and three steps make 12 stays, which leaves no room for a
  // stray enter or exit.
  EXPECT_EQ(contacts(w.t).size(), 12u);
}

// A side without a RigidBody is static. moverHears is the event as the mover's Probe writes it,
// without the label.
struct PairCase {
  const char* name;
  bool moverBody, moverTrigger, otherBody, otherTrigger;
  const char* moverHears;  // nullptr: the pair never meets
  bool pushed;
};

class PhysicsPairs : public ::testing::TestWithParam<PairCase> {};

// The boxes overlap by 0.7 along x and by 1 along y and z, so a pushed mover ends at 0.3 - 1 =
// -0.7. A pair needs at least one body to meet, and a trigger on either side turns the collision
// into an enter. Two solid bodies report a collision but do not move each other.
TEST_P(PhysicsPairs, WhichPairsMeetAndWhichArePushedApart) {
  const PairCase& c = GetParam();
  World w;
  GameObject& mover = boxAt(w.app, "mover", {}, {1, 1, 1}, c.moverTrigger);
  if (c.moverBody) addBody(mover, false);
  mover.addComponent<Probe>(w.t, "mover");
  GameObject& other = boxAt(w.app, "other", {0.3f, 0, 0}, {1, 1, 1}, c.otherTrigger);
  if (c.otherBody) addBody(other, false);

  w.steps(1);
  if (c.moverHears) {
    EXPECT_EQ(contacts(w.t), Trace{std::string("mover ") + c.moverHears});
  } else {
    EXPECT_TRUE(contacts(w.t).empty());
  }
  EXPECT_NEAR(mover.transform().position().x, c.pushed ? -0.7f : 0.0f, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PhysicsPairs,
    ::testing::Values(PairCase{"body_trigger_and_static_trigger", true, true, false, true, "enter other", false},
                      PairCase{"body_solid_and_static_trigger", true, false, false, true, "enter other", false},
                      PairCase{"body_trigger_and_static_solid", true, true, false, false, "enter other", false},
                      PairCase{"body_solid_and_static_solid", true, false, false, false, "collide other", true},
                      PairCase{"body_solid_and_body_solid", true, false, true, false, "collide other", false},
                      PairCase{"two_static_triggers", false, true, false, true, nullptr, false}),
    CaseName());

// act makes one side of the pair disappear, and undo brings it back where that is possible. A
// nullptr gives an empty function, which the test checks before calling.
struct GoneCase {
  const char* name;
  std::function<void(App&, GameObject& zone, GameObject& sensor)> act;
  std::function<void(GameObject& zone, GameObject& sensor)> undo;  // empty: cannot come back
};

class PhysicsNoExit : public ::testing::TestWithParam<GoneCase> {};

// The first of the two opening steps enters and the second stays, which proves that the pair is
// being tracked before one side goes. Afterwards not even a stay may appear. This covers the
// destroyed cases too: the collider lives until its frame ends, but it is already out of that
// frame's step.
TEST_P(PhysicsNoExit, AColliderSwitchedOffOrDestroyedReportsNoExit) {
  const GoneCase& c = GetParam();
  World w;
  GameObject& zone = boxAt(w.app, "zone", {}, {1, 1, 1}, true);
  zone.addComponent<Probe>(w.t, "zone");
  GameObject& sensor = boxAt(w.app, "sensor", {}, {1, 1, 1}, true);
  addBody(sensor, false, true);
  sensor.addComponent<Probe>(w.t, "sensor");
  w.steps(2);
  ASSERT_EQ(countOf(w.t, "sensor stay zone"), 1);
  w.t.clear();

  c.act(w.app, zone, sensor);
  w.steps(3);
  EXPECT_TRUE(contacts(w.t).empty());
  if (c.undo) {
    // Coming back gives a new enter and not a stay, so the old pair was forgotten while one side
    // was off.
    c.undo(zone, sensor);
    w.steps(1);
    EXPECT_EQ(countOf(w.t, "sensor enter zone"), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PhysicsNoExit,
    ::testing::Values(
        GoneCase{"zone_collider_off", [](App&, GameObject& z, GameObject&) { z.getComponent<BoxCollider>()->setEnabled(false); },
                 [](GameObject& z, GameObject&) { z.getComponent<BoxCollider>()->setEnabled(true); }},
        GoneCase{"sensor_collider_off",
                 [](App&, GameObject&, GameObject& s) { s.getComponent<BoxCollider>()->setEnabled(false); },
                 [](GameObject&, GameObject& s) { s.getComponent<BoxCollider>()->setEnabled(true); }},
        GoneCase{"zone_deactivated", [](App&, GameObject& z, GameObject&) { z.setActive(false); },
                 [](GameObject& z, GameObject&) { z.setActive(true); }},
        GoneCase{"zone_collider_destroyed",
                 [](App& a, GameObject& z, GameObject&) { a.destroy(z.getComponent<BoxCollider>()); }, nullptr},
        GoneCase{"zone_destroyed", [](App& a, GameObject& z, GameObject&) { a.destroy(&z); }, nullptr}),
    CaseName());

// The two ignore values are passed to the matrix in the order given, so a case can name the layers
// of the pair in reverse.
struct LayerCase {
  const char* name;
  int moverLayer, otherLayer;
  int ignoreA, ignoreB;
  bool meets;
};

class PhysicsLayers : public ::testing::TestWithParam<LayerCase> {};

// The boxes are placed as in the pair test, so a meeting pushes the mover to -0.7, while an
// ignored pair gives neither a report nor a push. Ignoring 8 with 10 must leave 8 with 9 alone.
TEST_P(PhysicsLayers, TheIgnoreMatrixSkipsPairsInBothDirections) {
  const LayerCase& c = GetParam();
  World w;
  w.app.physics().ignoreLayerCollision(c.ignoreA, c.ignoreB);
  GameObject& mover = boxAt(w.app, "mover", {}, {1, 1, 1});
  mover.setLayer(c.moverLayer);
  addBody(mover, false);
  mover.addComponent<Probe>(w.t, "mover");
  boxAt(w.app, "other", {0.3f, 0, 0}, {1, 1, 1}).setLayer(c.otherLayer);
  w.steps(1);
  EXPECT_EQ(countOf(w.t, "mover collide other"), c.meets ? 1 : 0);
  EXPECT_NEAR(mover.transform().position().x, c.meets ? -0.7f : 0.0f, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Matrix, PhysicsLayers,
                         ::testing::Values(LayerCase{"ignored_pair", 8, 9, 8, 9, false},
                                           LayerCase{"ignored_the_other_way", 8, 9, 9, 8, false},
                                           LayerCase{"same_layer_ignored", 8, 8, 8, 8, false},
                                           LayerCase{"another_pair_ignored", 8, 9, 8, 10, true}),
                         CaseName());

// Set as (3, 4) and lifted as (4, 3), so both orders must refer to the same entry.
TEST(PhysicsLayers, AnIgnoreCanBeLifted) {
  World w;
  w.app.physics().ignoreLayerCollision(3, 4);
  w.app.physics().ignoreLayerCollision(4, 3, false);
  EXPECT_FALSE(w.app.physics().layersIgnored(3, 4));
}

// Only one group of size fields applies, chosen by otherIsBox; the other is left at zero.
struct ShapeCase {
  const char* name;
  float radius, height;  // capsule at the origin
  bool otherIsBox;
  Vec3 otherAt;
  Vec3 boxSize;              // when a box
  float otherRadius, otherHeight;  // when a capsule
  bool overlaps;
};

class PhysicsShapes : public ::testing::TestWithParam<ShapeCase> {};

// Each pair is tested in both argument orders, because the answer must not depend on which shape
// comes first. The colliders are used right after their fields are set, without running a frame.
TEST_P(PhysicsShapes, CapsuleOverlaps) {
  const ShapeCase& c = GetParam();
  App app{AppConfig{}};
  auto& capsule = app.createObject("capsule").addComponent<CapsuleCollider>();
  capsule.radius = c.radius;
  capsule.height = c.height;
  GameObject& other = app.createObject("other");
  other.transform().localPosition = c.otherAt;
  Collider* otherCollider = nullptr;
  if (c.otherIsBox) {
    auto& box = other.addComponent<BoxCollider>();
    box.size = c.boxSize;
    otherCollider = &box;
  } else {
    auto& cap = other.addComponent<CapsuleCollider>();
    cap.radius = c.otherRadius;
    cap.height = c.otherHeight;
    otherCollider = &cap;
  }
  EXPECT_EQ(Physics::overlaps(capsule, *otherCollider), c.overlaps);
  EXPECT_EQ(Physics::overlaps(*otherCollider, capsule), c.overlaps);
}

// Full sizes, so these boxes reach 0.1 and 0.25 from their centres.
constexpr Vec3 kSmall{0.2f, 0.2f, 0.2f};
constexpr Vec3 kHalf{0.5f, 0.5f, 0.5f};

// Height includes the round ends: radius 0.5 and height 3 reach up to 1.5 and meet a box that
// starts at 1.3. The corner case has its nearest point at (0.8, 0.8), about 1.13 away, which is
// inside the sphere's bounds but outside its radius of 1. In the first zero-radius segment case
// both ends lie outside the box, so checking only the ends would miss the overlap. Spheres at
// (1.2, 1.2) are about 1.70 apart, more than the 1.5 they can reach.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PhysicsShapes,
    ::testing::Values(ShapeCase{"sphere_reaches_box_above", 1, 1, true, {0, 1.4f, 0}, {1, 1, 1}, 0, 0, true},
                      ShapeCase{"sphere_misses_box_in_its_bounds_corner", 1, 1, true, {0.9f, 0.9f, 0}, kSmall, 0, 0, false},
                      ShapeCase{"tall_capsule_reaches_box_above", 0.5f, 3, true, {0, 1.4f, 0}, kSmall, 0, 0, true},
                      ShapeCase{"short_capsule_is_a_sphere", 0.5f, 0.5f, true, {0, 0.7f, 0}, kSmall, 0, 0, false},
                      ShapeCase{"zero_radius_segment_inside_box", 0, 2, true, {}, kHalf, 0, 0, true},
                      ShapeCase{"zero_radius_segment_end_in_box", 0, 2, true, {0, 0.9f, 0}, kHalf, 0, 0, true},
                      ShapeCase{"zero_radius_segment_beside_box", 0, 2, true, {0.5f, 0, 0}, kHalf, 0, 0, false},
                      ShapeCase{"zero_radius_point_in_box", 0, 0, true, {}, {1, 1, 1}, 0, 0, true},
                      ShapeCase{"spheres_within_reach", 1, 1, false, {1.4f, 0, 0}, {}, 0.5f, 0.5f, true},
                      ShapeCase{"spheres_out_of_reach", 1, 1, false, {1.2f, 1.2f, 0}, {}, 0.5f, 0.5f, false},
                      ShapeCase{"zero_radius_segment_in_capsule", 0, 2, false, {0.3f, 0, 0}, {}, 0.5f, 2, true}),
    CaseName());

// A height below twice the radius leaves no straight part, so the vertical bounds come from the
// radius: 1 each way, not 0.25.
TEST(PhysicsShapes, ACapsuleShorterThanItsWidthHasTheBoundsOfItsSphere) {
  App app{AppConfig{}};
  auto& capsule = app.createObject("ball").addComponent<CapsuleCollider>();
  capsule.radius = 1;
  capsule.height = 0.5f;
  const Bounds b = capsule.bounds();
  EXPECT_EQ(b.min, (Vec3{-1, -1, -1}));
  EXPECT_EQ(b.max, (Vec3{1, 1, 1}));
}

// Off until a trigger touches it, then switches itself on.
class WakesOnTouch : public Component {
 public:
  explicit WakesOnTouch(Trace& t) : t_(&t) {}
  void onTriggerEnter(Collider&) override {
    // The state is recorded before the switch, since setEnabled(true) calls onEnable at once and
    // adds its own entry.
    t_->push_back(enabled() ? "touched while on" : "touched while off");
    setEnabled(true);
  }
  void onEnable() override { t_->push_back("enable"); }
  void start() override { t_->push_back("start"); }
  void update() override { t_->push_back("update"); }

 private:
  Trace* t_;
};

// The sensor starts clear of the fruit, which begins at x = 2.5. It was switched off before any
// frame had run, so start is still owed; waking up inside the fixed step is early enough for start
// and update to follow in the same frame.
TEST(PhysicsCallbacks, ReachASwitchedOffComponentThatCanSwitchItselfOn) {
  World w;
  boxAt(w.app, "fruit", {3, 0, 0}, {1, 1, 1}, true);
  GameObject& sensor = boxAt(w.app, "sensor", {}, {1, 1, 1}, true);
  RigidBody& body = addBody(sensor, false, true);
  auto& waker = sensor.addComponent<WakesOnTouch>(w.t);
  waker.setEnabled(false);
  w.steps(2);
  // Removes the enable recorded when the component was added.
  w.t.clear();

  body.movePosition({3, 0, 0});
  w.steps(1);
  EXPECT_EQ(w.t, (Trace{"touched while off", "enable", "start", "update"}));
}

class ThrowsOnTouch : public Component {
 public:
  void onTriggerEnter(Collider&) override { throw std::runtime_error("bad touch"); }
};

// The throwing component is added before the sensor's Probe, so the Probe's enter shows that
// delivery went on after the exception. Only one error is logged in two steps, because the second
// step brings stays, which the thrower does not handle.
TEST(PhysicsCallbacks, AnExceptionEndsOnlyThatCallback) {
  World w;
  boxAt(w.app, "fruit", {}, {1, 1, 1}, true).addComponent<Probe>(w.t, "fruit");
  GameObject& sensor = boxAt(w.app, "sensor", {}, {1, 1, 1}, true);
  addBody(sensor, false, true);
  sensor.addComponent<ThrowsOnTouch>();
  sensor.addComponent<Probe>(w.t, "sensor");
  w.steps(2);
  EXPECT_EQ(contacts(w.t), (Trace{"fruit enter sensor", "sensor enter fruit", "fruit stay sensor", "sensor stay fruit"}));
  ASSERT_EQ(w.logs.errors.size(), 1u);
  EXPECT_NE(w.logs.errors[0].find("bad touch"), std::string::npos);
}

// The runner rests on the floor with its centre at 0.5 and reports that contact once. Destroying
// only its collider leaves the body and its gravity, so during the next 30 steps, or 0.6 s, it
// sinks below 0 and nothing is added to the first report.
TEST(PhysicsCallbacks, ABodyThatLosesItsColliderFallsThroughWithoutAReport) {
  World w;
  boxAt(w.app, "floor", {0, -0.5f, 0}, {100, 1, 100});
  GameObject& runner = boxAt(w.app, "runner", {0, 0.5f, 0}, {1, 1, 1});
  addBody(runner, true);
  runner.addComponent<Probe>(w.t, "runner");
  w.steps(10);
  ASSERT_NEAR(runner.transform().position().y, 0.5f, 1e-3f);

  w.app.destroy(runner.getComponent<BoxCollider>());
  w.steps(30);
  EXPECT_LT(runner.transform().position().y, 0.0f);
  EXPECT_EQ(contacts(w.t), Trace{"runner collide floor"});
}

}  // namespace
}  // namespace duelrun::engine::testing
