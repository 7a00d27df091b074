// Signal: one subscription per key, subscriptions owned by components ending with them, and
// raises that walk the list as it stood, skipping what earlier handlers took away.
#include "platform/engine/signal.h"

#include "tests/engine/engine_test_support.h"

namespace duelrun::engine::testing {
namespace {

// Exercises Signal through its subscription list and through raises whose handlers change that
// list. Handlers append to a Trace or bump counters, so the order of calls and the handlers
// skipped can be read off afterwards. Keys are addresses of locals, used only for identity, or
// components, whose subscriptions end when an App destroys them. Destruction through an App waits
// for the end of a frame, except when a scene is loaded at once.
class Listener : public Component {};

TEST(Signal, EachKeyIsHeldOnceAndResubscribingMovesItLast) {
  Signal<int> s;
  Trace t;
  int a = 0, b = 0;
  s.subscribe(&a, [&](int v) { t.push_back("a " + std::to_string(v)); });
  s.subscribe(&b, [&](int v) { t.push_back("b " + std::to_string(v)); });
  s.subscribe(&a, [&](int v) { t.push_back("a2 " + std::to_string(v)); });
  EXPECT_EQ(s.size(), 2u);
  s.raise(1);
  // Subscribing &a again drops its first handler and puts the new one at the end, so b is now
  // heard before a2.
  EXPECT_EQ(t, (Trace{"b 1", "a2 1"}));
  s.unsubscribe(&b);
  // Unsubscribing a key that is no longer held must do nothing.
  s.unsubscribe(&b);
  EXPECT_FALSE(s.subscribed(&b));
  EXPECT_TRUE(s.subscribed(&a));
  s.raise(2);
  EXPECT_EQ(t.back(), "a2 2");
  EXPECT_EQ(t.size(), 3u);
}

TEST(Signal, AComponentsSubscriptionEndsWhenTheComponentIsDestroyed) {
  enum class Gone { Object, Component, Scene };
  for (Gone gone : {Gone::Object, Gone::Component, Gone::Scene}) {
    SCOPED_TRACE(static_cast<int>(gone));
    App app{AppConfig{}};
    app.scenes().add(0, "only", [](App&) {});
    app.scenes().loadNow(0);
    Frames frames(app);
    // Declared after the App, the signal is destroyed before it, so a component still subscribed
    // at the end of the round outlives the signal.
    Signal<> s;
    GameObject& o = app.createObject("listener");
    Listener& l = o.addComponent<Listener>();
    int heard = 0, other = 0;
    s.subscribe(l, [&] { ++heard; });
    s.subscribe(&other, [&] { ++other; });
    frames.next();

    switch (gone) {
      case Gone::Object: app.destroy(&o); break;
      case Gone::Component: app.destroy(&l); break;
      case Gone::Scene: break;
    }
    // The scene load removes the listener before any raise, leaving heard at 0 and other at 1. The
    // other two ways get one raise before the destroy takes effect and one after, giving 1 and 2.
    if (gone == Gone::Scene) {
      app.scenes().loadNow(0);
    } else {
      s.raise();
      EXPECT_EQ(heard, 1) << "a destroy takes effect at the end of the frame";
      frames.next();
    }
    s.raise();
    EXPECT_EQ(heard, gone == Gone::Scene ? 0 : 1);
    EXPECT_EQ(other, gone == Gone::Scene ? 1 : 2);
    EXPECT_EQ(s.size(), 1u);
    EXPECT_FALSE(s.subscribed(&l));

    // A new component, perhaps at the same address, subscribes afresh.
    Listener& next = app.createObject("next").addComponent<Listener>();
    s.subscribe(next, [&] { heard += 10; });
    s.raise();
    EXPECT_EQ(heard, gone == Gone::Scene ? 10 : 11);
  }
}

TEST(Signal, ARaiseSkipsWhatEarlierHandlersTookAwayAndLeavesNewcomersForTheNext) {
  Signal<> s;
  Trace t;
  int first = 0, second = 0, third = 0, late = 0;
  s.subscribe(&first, [&] {
    t.push_back("first");
    s.unsubscribe(&second);
    s.subscribe(&late, [&] { t.push_back("late"); });
    // Resubscribing counts as a new subscription: the old handler is gone and the new one must
    // wait for the next raise, where it follows late.
    s.subscribe(&third, [&] { t.push_back("third replaced"); });
  });
  s.subscribe(&second, [&] { t.push_back("second"); });
  s.subscribe(&third, [&] { t.push_back("third"); });
  s.raise();
  EXPECT_EQ(t, (Trace{"first"})) << "second was removed, third replaced, late added during the raise";
  t.clear();
  s.unsubscribe(&first);
  s.raise();
  EXPECT_EQ(t, (Trace{"late", "third replaced"}));
}

TEST(Signal, EveryWaitingSubscriberHearsTheAnswerThatEachOneEndsItsWaitOn) {
  Signal<> s;
  Trace t;
  int rows[3] = {};
  // Each handler removes itself while the raise is walking the list; a walk over the live list
  // would slip past the next row.
  for (int& row : rows)
    s.subscribe(&row, [&s, &t, &row, &rows] {
      s.unsubscribe(&row);
      t.push_back("row " + std::to_string(&row - rows));
    });
  s.raise();
  EXPECT_EQ(t, (Trace{"row 0", "row 1", "row 2"}));
  EXPECT_EQ(s.size(), 0u);
}

TEST(Signal, AHandlerMayUnsubscribeItselfAndRaiseAgain) {
  Signal<int> s;
  Trace t;
  int key = 0, other = 0;
  const std::string label = "self";
  // The label is copied into the handler itself, so the push after the unsubscribe reads a dead
  // string if Signal destroys a running handler.
  s.subscribe(&key, [&, label](int depth) {
    s.unsubscribe(&key);
    t.push_back(label + " " + std::to_string(depth));  // its captures outlive the unsubscribe
  });
  // The nested raise finds only this handler, since the first has already left, and the depth test
  // ends the recursion at 1.
  s.subscribe(&other, [&](int depth) {
    t.push_back("other " + std::to_string(depth));
    if (depth == 0) s.raise(1);
  });
  s.raise(0);
  EXPECT_EQ(t, (Trace{"self 0", "other 0", "other 1"}));
  EXPECT_EQ(s.size(), 1u);
}

// True when a call of subscribe with such a pointer and a handler compiles.
template <class S, class P>
concept SubscribesByPointer = requires(S& s, P p) { s.subscribe(p, [] {}); };

// A component subscribing by pointer would be held past its destruction, so that does not compile.
static_assert(!SubscribesByPointer<Signal<>, Listener*>);
// Shows that the concept can hold, so the assertion above fails for the component type and not for
// every pointer.
static_assert(SubscribesByPointer<Signal<>, int*>);

}  // namespace
}  // namespace duelrun::engine::testing
