// Timed routines: when they start, when each await resumes, and how they stop.
#include <functional>
#include <stdexcept>

#include "tests/engine/engine_test_support.h"

namespace duelrun::engine::testing {
namespace {

// A component that notes its updates as "update @<frame>" and runs a hook in update.
class Host : public Component {
 public:
  explicit Host(Trace& trace) : trace_(&trace) {}
  std::function<void(Host&)> onUpdate;
  // Filled in by the test after startRoutine has returned, so a routine can use it from its second
  // step on.
  RoutineHandle self;

  void update() override {
    note("update");
    if (onUpdate) onUpdate(*this);
  }
  void lateUpdate() override { note("late"); }
  // The stamp is the frame count at the time of the call, which is -1 before the first frame has
  // run: a note from a routine started that early reads "gen 1 @-1".
  void note(const std::string& event) { trace_->push_back(event + " @" + std::to_string(app().time().frameCount())); }

 private:
  Trace* trace_;
};

Routine noteAfterSeconds(Host& h, double seconds) {
  co_await WaitForSeconds(seconds);
  h.note("resume");
}

Routine noteAfterRealtime(Host& h, double seconds) {
  co_await WaitRealtime(seconds);
  h.note("realtime");
}

// Never ends by itself, so the count equals the number of times it was resumed and tells how long
// it was left running. The int must outlive the routine.
Routine countFrames(int* count) {
  for (;;) {
    co_await NextFrame();
    ++*count;
  }
}

// The label is taken by value because the routine runs on after the call; a reference to the
// caller's temporary string would dangle after the first await.
Routine noteEachFrame(Host& h, std::string label) {
  h.note(label + " begin");
  for (;;) {
    co_await NextFrame();
    h.note(label);
  }
}

// Gives -1 for a missing entry. That is below any real index, so an order check needs a countOf
// check beside it to prove that its left entry exists.
ptrdiff_t indexOf(const Trace& trace, const std::string& entry) {
  auto it = std::find(trace.begin(), trace.end(), entry);
  return it == trace.end() ? -1 : it - trace.begin();
}

// Member order counts: the trace is built first and destroyed last because the host holds a
// pointer to it, and the app comes before the helpers, the object and the host that are made from
// it.
struct Fixture {
  Trace trace;
  App app{AppConfig{}};
  LogCatcher logs{app};
  GameObject& object = app.createObject("host");
  Host& host = object.addComponent<Host>(trace);
  Frames frames{app};
};

TEST(RoutineStart, RunsTheBodyAtOnceUpToItsFirstAwait) {
  Fixture f;
  int lane = 0;
  // The lambda captures nothing and takes a pointer instead: parameters are copied into the
  // coroutine, while captures would stay behind in the lambda object.
  auto body = [](int* out) -> Routine {
    *out = 1;
    co_await NextFrame();
    *out = 2;
  };
  RoutineHandle handle = f.host.startRoutine(body(&lane));
  EXPECT_EQ(lane, 1);
  EXPECT_TRUE(f.host.isRunning(handle));
  f.frames.next();
  EXPECT_EQ(lane, 2);
  EXPECT_FALSE(f.host.isRunning(handle));
}

// resumeFrame is the first frame k with k / 60 at or past 0.05 + seconds. For 0.19 that is 0.24 s,
// or 14.4 frames, so 15; for 0.21 it is 0.26 s, or 15.6 frames, so 16.
struct SecondsCase {
  const char* name;
  double seconds;
  int64_t resumeFrame;  // started in the update of frame 3 (t = 0.05 s), 60 fps
};

class WaitForSecondsTiming : public ::testing::TestWithParam<SecondsCase> {};

TEST_P(WaitForSecondsTiming, ResumesInTheFirstFrameAtOrAfterTheDeadlineAfterItsUpdates) {
  const SecondsCase& c = GetParam();
  Fixture f;
  f.host.onUpdate = [&](Host& h) {
    if (h.app().time().frameCount() == 3) h.startRoutine(noteAfterSeconds(h, c.seconds));
  };
  // Runs frames 0 to resumeFrame + 2, so a second resume shortly after the first would show up in
  // the count below.
  f.frames.run(static_cast<int>(c.resumeFrame) + 3);

  const std::string resumed = "resume @" + std::to_string(c.resumeFrame);
  ASSERT_EQ(countOf(f.trace, resumed), 1);
  EXPECT_EQ(std::count_if(f.trace.begin(), f.trace.end(), [](const std::string& s) { return s.rfind("resume", 0) == 0; }),
            1);
  const std::string frame = " @" + std::to_string(c.resumeFrame);
  EXPECT_LT(indexOf(f.trace, "update" + frame), indexOf(f.trace, resumed));
  EXPECT_LT(indexOf(f.trace, resumed), indexOf(f.trace, "late" + frame));
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitForSecondsTiming,
                         ::testing::Values(SecondsCase{"zero_resumes_the_same_frame", 0.0, 3},
                                           SecondsCase{"one_frame", 1.0 / 60, 4},
                                           SecondsCase{"just_under_the_window", 0.19, 15},
                                           SecondsCase{"window_of_twelve_frames", 0.2, 15},
                                           SecondsCase{"just_over_the_window", 0.21, 16},
                                           SecondsCase{"one_second", 1.0, 63}),
                         CaseName());

TEST(RoutineWindow, TwoTapsTwelveFramesApartAt60FpsFallInsideAWindowOf0_2s) {
  Fixture f;
  bool open = false;
  std::vector<bool> openAtUpdate;
  auto window = [](bool* flag) -> Routine {
    *flag = true;
    co_await WaitForSeconds(0.2);
    *flag = false;
  };
  f.host.onUpdate = [&](Host& h) {
    // The flag is stored once per update, before anything is started, so the index equals the
    // frame number and the value is what that frame's update saw.
    openAtUpdate.push_back(open);
    if (h.app().time().frameCount() == 5) h.startRoutine(window(&open));
  };
  // The window opens in frame 5 and its 0.2 s end in frame 17. That frame's updates run before the
  // routine resumes, so update 17 still sees it open and update 18 is the first to see it shut.
  f.frames.run(20);
  EXPECT_TRUE(openAtUpdate[17]) << "the tap 12 frames after the first must still see the window";
  EXPECT_FALSE(openAtUpdate[18]);
}

TEST(RoutineTimeScale, ZeroScaleHoldsGameTimeWaitsWhileRealtimeWaitsGoOn) {
  Fixture f;
  f.frames.next();  // frame 0, t = 0
  f.host.startRoutine(noteAfterSeconds(f.host, 0.1));
  f.host.startRoutine(noteAfterRealtime(f.host, 0.1));
  f.app.time().setTimeScale(0);
  f.frames.run(30);  // frames 1..30
  EXPECT_EQ(countOf(f.trace, "realtime @6"), 1);
  for (int k = 0; k <= 30; ++k) EXPECT_EQ(countOf(f.trace, "resume @" + std::to_string(k)), 0);

  // Game time stood at 0 through frame 30. Frame 31 brings it to 1/60 s and frame 36 to 6/60 = 0.1
  // s, the deadline of the held wait.
  f.app.time().setTimeScale(1);
  f.frames.run(10);  // frames 31..40: game time reaches 0.1 s at frame 36
  EXPECT_EQ(countOf(f.trace, "resume @36"), 1);
}

TEST(RoutineByName, StartingByNameStopsTheRunningCopyOfThatNameOnly) {
  Fixture f;
  RoutineHandle first = f.host.startRoutine(noteEachFrame(f.host, "a"), "blink");
  RoutineHandle other = f.host.startRoutine(noteEachFrame(f.host, "c"), "other");
  // The new "blink" ends copy a and leaves c, whose name differs. All three have noted their
  // "begin" lines by now, so the checks below look at the notes of frame 0 instead.
  RoutineHandle second = f.host.startRoutine(noteEachFrame(f.host, "b"), "blink");
  EXPECT_FALSE(f.host.isRunning(first));
  EXPECT_TRUE(f.host.isRunning(second));
  EXPECT_TRUE(f.host.isRunning(other));
  f.frames.next();
  EXPECT_EQ(countOf(f.trace, "a @0"), 0);
  EXPECT_EQ(countOf(f.trace, "b @0"), 1);
  EXPECT_EQ(countOf(f.trace, "c @0"), 1);
}

// What the test does to a routine that resumes every frame, between frames.
struct OutsideStopCase {
  const char* name;
  std::function<void(Host&, GameObject& parent, RoutineHandle)> act;
  // Counted from after `act`: 0 means stopped at once, 3 means not stopped, and 1 means one more
  // resume before a delayed destroy.
  int resumesInThreeFrames;
};

class RoutineStoppedFromOutside : public ::testing::TestWithParam<OutsideStopCase> {};

TEST_P(RoutineStoppedFromOutside, StopsOrKeepsGoing) {
  const OutsideStopCase& c = GetParam();
  Trace trace;
  App app{AppConfig{}};
  GameObject& parent = app.createObject("parent");
  GameObject& child = app.createObject("child", &parent);
  Host& host = child.addComponent<Host>(trace);
  Frames frames{app};
  int count = 0;
  RoutineHandle handle = host.startRoutine(countFrames(&count), "count");
  frames.next();
  ASSERT_EQ(count, 1);

  c.act(host, parent, handle);
  frames.run(3);
  EXPECT_EQ(count - 1, c.resumesInThreeFrames);
  if (c.resumesInThreeFrames < 3) {
    // The app is asked rather than the host, because in the destroy cases the host no longer
    // exists by now.
    EXPECT_FALSE(app.routineRunning(handle));
  }
}

// Switching off the object or its parent ends the routine for good, even if the object is switched
// on again before the next frame. Switching off just the component leaves it running.
INSTANTIATE_TEST_SUITE_P(
    Stops, RoutineStoppedFromOutside,
    ::testing::Values(
        OutsideStopCase{"by_handle", [](Host& h, GameObject&, RoutineHandle r) { h.stopRoutine(r); }, 0},
        OutsideStopCase{"by_name", [](Host& h, GameObject&, RoutineHandle) { h.stopRoutine("count"); }, 0},
        OutsideStopCase{"other_name_keeps_it", [](Host& h, GameObject&, RoutineHandle) { h.stopRoutine("x"); }, 3},
        OutsideStopCase{"all", [](Host& h, GameObject&, RoutineHandle) { h.stopAllRoutines(); }, 0},
        OutsideStopCase{"object_deactivated_and_back",
                        [](Host& h, GameObject&, RoutineHandle) {
                          h.gameObject().setActive(false);
                          h.gameObject().setActive(true);
                        },
                        0},
        OutsideStopCase{"parent_deactivated", [](Host&, GameObject& p, RoutineHandle) { p.setActive(false); }, 0},
        OutsideStopCase{"component_switched_off", [](Host& h, GameObject&, RoutineHandle) { h.setEnabled(false); }, 3},
        // The destroy takes effect at the end of the next frame, after its routine phase.
        OutsideStopCase{"object_destroyed", [](Host& h, GameObject&, RoutineHandle) { h.app().destroy(&h.gameObject()); },
                        1},
        OutsideStopCase{"component_destroyed", [](Host& h, GameObject&, RoutineHandle) { h.app().destroy(&h); }, 1}),
    CaseName());

enum class SelfStop { ByHandle, ByName, AllOfOwner, DeactivateObject };

struct SelfStopCase {
  const char* name;
  SelfStop how;
  // True if the stop comes before the first await, while startRoutine is still running and has not
  // yet returned a handle.
  bool inFirstStep;
  bool siblingStops;
};

Routine stopsItself(Host& h, SelfStop how, bool inFirstStep) {
  if (!inFirstStep) co_await NextFrame();
  switch (how) {
    case SelfStop::ByHandle: h.stopRoutine(h.self); break;
    case SelfStop::ByName: h.stopRoutine("self"); break;
    case SelfStop::AllOfOwner: h.stopAllRoutines(); break;
    case SelfStop::DeactivateObject: h.gameObject().setActive(false); break;
  }
  // Stopping does not unwind the coroutine: the code after the stop still runs, up to the next
  // await, and may go on using its locals.
  h.note("ran on");
  co_await NextFrame();
  h.note("resumed after stop");
}

class RoutineStopsItself : public ::testing::TestWithParam<SelfStopCase> {};

TEST_P(RoutineStopsItself, RunsToItsNextAwaitAndIsNeverResumed) {
  const SelfStopCase& c = GetParam();
  if (c.how == SelfStop::ByHandle && c.inFirstStep) GTEST_SKIP() << "the handle is not known before the first await";
  Fixture f;
  int sibling = 0;
  f.host.startRoutine(countFrames(&sibling), "sibling");
  f.host.self = f.host.startRoutine(stopsItself(f.host, c.how, c.inFirstStep), "self");
  f.frames.run(4);

  EXPECT_EQ(std::count_if(f.trace.begin(), f.trace.end(), [](const std::string& s) { return s.rfind("ran on", 0) == 0; }), 1);
  EXPECT_EQ(std::count_if(f.trace.begin(), f.trace.end(),
                          [](const std::string& s) { return s.rfind("resumed after stop", 0) == 0; }),
            0);
  EXPECT_FALSE(f.host.isRunning(f.host.self));
  if (c.siblingStops) {
    // The sibling was started first and may have been resumed once in frame 0 before the stop, or
    // not at all if the stop came in the first step.
    EXPECT_LE(sibling, 1);
  } else {
    EXPECT_EQ(sibling, 4);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, RoutineStopsItself,
    ::testing::Values(SelfStopCase{"by_handle", SelfStop::ByHandle, false, false},
                      SelfStopCase{"by_name", SelfStop::ByName, false, false},
                      SelfStopCase{"by_name_in_first_step", SelfStop::ByName, true, false},
                      SelfStopCase{"all_of_owner", SelfStop::AllOfOwner, false, true},
                      SelfStopCase{"all_of_owner_in_first_step", SelfStop::AllOfOwner, true, true},
                      SelfStopCase{"deactivating_its_object", SelfStop::DeactivateObject, false, true}),
    CaseName());

Routine restartsItself(Host& h, int generation) {
  h.note("gen " + std::to_string(generation));
  co_await NextFrame();
  // The new copy runs its first step inside this call, so "gen 2" is noted before "gen 1 after
  // restart". Sharing the name stops this copy, which still goes on to its next await but never
  // reaches its "resumed" line. Generation 3 restarts nothing and so runs to its end.
  if (generation < 3) h.startRoutine(restartsItself(h, generation + 1), "restart");
  h.note("gen " + std::to_string(generation) + " after restart");
  co_await NextFrame();
  h.note("gen " + std::to_string(generation) + " resumed");
}

TEST(RoutineByName, ARoutineRestartingItselfByNameEndsTheOldCopyAtItsNextAwait) {
  Fixture f;
  f.host.startRoutine(restartsItself(f.host, 1), "restart");
  f.frames.run(5);
  const Trace expected = {"gen 1 @-1",           "gen 2 @0", "gen 1 after restart @0", "gen 3 @1",
                          "gen 2 after restart @1", "gen 3 after restart @2", "gen 3 resumed @3"};
  Trace got;
  for (const auto& e : f.trace)
    if (e.rfind("gen", 0) == 0) got.push_back(e);
  EXPECT_EQ(got, expected);
}

struct ThrowCase {
  const char* name;
  bool inFirstStep;
};

// With inFirstStep the throw happens while startRoutine is still running; the test expects that
// call to return a handle all the same.
Routine throwsOnce(Host& h, bool inFirstStep) {
  if (!inFirstStep) co_await NextFrame();
  h.note("about to throw");
  throw std::runtime_error("broken step");
}

class RoutineException : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(RoutineException, IsLoggedAndEndsOnlyThatRoutine) {
  Fixture f;
  int sibling = 0;
  f.host.startRoutine(countFrames(&sibling));
  RoutineHandle thrower = f.host.startRoutine(throwsOnce(f.host, GetParam().inFirstStep), "thrower");
  f.frames.run(3);
  EXPECT_FALSE(f.host.isRunning(thrower));
  ASSERT_EQ(f.logs.errors.size(), 1u);
  EXPECT_NE(f.logs.errors[0].find("broken step"), std::string::npos);
  EXPECT_EQ(sibling, 3);
  EXPECT_EQ(countOf(f.trace, "update @2"), 1);
}

INSTANTIATE_TEST_SUITE_P(Throws, RoutineException,
                         ::testing::Values(ThrowCase{"in_first_step", true}, ThrowCase{"after_an_await", false}),
                         CaseName());

Routine noteAtEndOfFrame(Host& h) {
  co_await EndOfFrame();
  h.note("eof");
}

Routine noteAtNextFrame(Host& h) {
  co_await NextFrame();
  h.note("next");
}

Routine noteWhen(Host& h, const bool* flag, std::string label) {
  // The awaiter is a local of the coroutine, so it lives across the suspension together with its
  // predicate. The flag is read through a pointer, so a change made after the start is seen.
  WaitUntil until([flag] { return *flag; });
  co_await until;
  h.note(label);
}

TEST(RoutineAwaits, NextFrameEndOfFrameAndWaitUntilResumeAtTheirPlaceInTheFrame) {
  Fixture f;
  bool flag = false;
  bool alreadyTrue = true;
  f.app.addServicePump([&] { f.host.note("pump"); });
  f.host.onUpdate = [&](Host& h) {
    const int64_t frame = h.app().time().frameCount();
    if (frame == 2) {
      h.startRoutine(noteAtNextFrame(h));
      h.startRoutine(noteAtEndOfFrame(h));
      h.startRoutine(noteWhen(h, &flag, "until"));
      h.startRoutine(noteWhen(h, &alreadyTrue, "until already true"));
    }
    // Set during update, so the waiting routine is let go in this same frame, once the updates are
    // done.
    if (frame == 5) flag = true;
  };
  f.frames.run(7);
  const Trace& t = f.trace;

  EXPECT_EQ(countOf(t, "next @3"), 1);
  EXPECT_LT(indexOf(t, "update @3"), indexOf(t, "next @3"));
  EXPECT_LT(indexOf(t, "next @3"), indexOf(t, "late @3"));

  EXPECT_EQ(countOf(t, "eof @2"), 1);
  EXPECT_LT(indexOf(t, "late @2"), indexOf(t, "eof @2"));
  EXPECT_LT(indexOf(t, "eof @2"), indexOf(t, "pump @2"));

  EXPECT_EQ(countOf(t, "until @5"), 1);
  EXPECT_LT(indexOf(t, "update @5"), indexOf(t, "until @5"));
  EXPECT_EQ(countOf(t, "until already true @3"), 1) << "a wait-until resumes in a later frame";
}

}  // namespace
}  // namespace duelrun::engine::testing
