// Widget listeners: every one added is called, in order and as often as added, until
// removeAll; one added for a component ends with that component, whatever widget it sits on.
#include "platform/engine/ui.h"

#include "tests/engine/engine_test_support.h"

namespace duelrun::engine::testing {
namespace {

// A screen whose handlers write into the screen itself, so a call after its destruction
// would write freed memory (which the sanitizer build reports).
class Screen : public Component {
 public:
  Trace* trace = nullptr;
  int clicks = 0;
  float volume = 0;
  void click() {
    ++clicks;
    trace->push_back("click " + gameObject().name());
  }
  void setVolume(float v) { volume = v; }
};

struct WidgetRig {
  App app{AppConfig{}};
  Frames frames{app};
  Trace trace;
  WidgetRig() {
    app.scenes().add(0, "only", [](App&) {});
    app.scenes().loadNow(0);
  }
  Screen& screen(const std::string& name) {
    Screen& s = app.createObject(name).addComponent<Screen>();
    s.trace = &trace;
    return s;
  }
  Button& button() { return app.createObject("button").addComponent<Button>(); }
};

TEST(WidgetEvent, ListenersRunInOrderAsOftenAsAddedUntilRemoveAll) {
  WidgetRig rig;
  Screen& a = rig.screen("a");
  Screen& b = rig.screen("b");
  Button& button = rig.button();
  button.onClick.add(a, &Screen::click);
  button.onClick.add(b, [](Screen& s) { s.click(); });
  button.onClick.add(a, &Screen::click);  // the same owner and handler again: called twice
  button.onClick.add([&rig] { rig.trace.push_back("alone"); });
  EXPECT_EQ(button.onClick.size(), 4u);
  EXPECT_TRUE(button.press());
  EXPECT_EQ(rig.trace, (Trace{"click a", "click b", "click a", "alone"}));

  button.onClick.removeAll();
  EXPECT_EQ(button.onClick.size(), 0u);
  rig.trace.clear();
  button.press();
  EXPECT_TRUE(rig.trace.empty());

  Slider& slider = rig.app.createObject("slider").addComponent<Slider>();
  slider.onValueChanged.add(a, &Screen::setVolume);
  slider.setValue(0.25f);
  EXPECT_EQ(a.volume, 0.25f);
}

TEST(WidgetEvent, AListenerEndsWithItsComponent) {
  enum class Gone { Object, Component, Scene };
  for (Gone gone : {Gone::Object, Gone::Component, Gone::Scene}) {
    SCOPED_TRACE(static_cast<int>(gone));
    WidgetRig rig;
    // The button is kept across scene loads and sits apart from the screen: nothing but the
    // tie to its owner ends the screen's listener.
    GameObject& holder = rig.app.createObject("kept");
    rig.app.dontDestroyOnLoad(&holder);
    Button& button = holder.addComponent<Button>();
    Screen& doomed = rig.screen("doomed");
    GameObject& doomedObject = doomed.gameObject();
    button.onClick.add(doomed, &Screen::click);
    int alone = 0;
    button.onClick.add([&alone] { ++alone; });
    rig.frames.next();

    switch (gone) {
      case Gone::Object: rig.app.destroy(&doomedObject); break;
      case Gone::Component: rig.app.destroy(&doomed); break;
      case Gone::Scene: break;
    }
    if (gone == Gone::Scene) {
      rig.app.scenes().loadNow(0);
    } else {
      button.press();
      EXPECT_EQ(rig.trace, (Trace{"click doomed"})) << "a destroy takes effect at the end of the frame";
      rig.frames.next();
    }
    rig.trace.clear();
    ASSERT_TRUE(button.press());
    EXPECT_TRUE(rig.trace.empty()) << "the destroyed screen's listener was called";
    EXPECT_EQ(alone, gone == Gone::Scene ? 1 : 2);
    EXPECT_EQ(button.onClick.size(), 1u);

    // A new screen, perhaps at the same address, listens afresh.
    Screen& next = rig.screen("next");
    button.onClick.add(next, &Screen::click);
    button.press();
    EXPECT_EQ(rig.trace, (Trace{"click next"}));
  }
}

TEST(WidgetEvent, AnInvokeCallsTheListenersThatStoodWhenItBegan) {
  WidgetRig rig;
  Screen& a = rig.screen("a");
  Screen& b = rig.screen("b");
  Button& button = rig.button();
  // The first listener rewires the button, as a screen that changes its buttons' meaning does.
  button.onClick.add(a, [&button, &b](Screen& self) {
    self.click();
    button.onClick.removeAll();
    button.onClick.add(b, &Screen::click);
  });
  button.onClick.add(a, [](Screen& self) { self.trace->push_back("second of the first press"); });
  button.press();
  EXPECT_EQ(rig.trace, (Trace{"click a", "second of the first press"}));
  rig.trace.clear();
  button.press();
  EXPECT_EQ(rig.trace, (Trace{"click b"}));
}

template <class E, class P>
concept AddsForPointer = requires(E& e, P p) { e.add(p, [](Screen&) {}); };

// An owner is given by reference: the listener is tied to it, never to a bare pointer.
static_assert(!AddsForPointer<Event<>, Screen*>);
static_assert(AddsForPointer<Event<>, Screen&>);

}  // namespace
}  // namespace duelrun::engine::testing
