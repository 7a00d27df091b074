// The window's input as the game sees it: the mouse as the first finger, arrow keys
// as the scripts' four-frame swipes that the runner obeys, clicks that press widgets
// instead of touching, and typing into the focused text input.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "content/content.h"
#include "game/scene_index.h"
#include "platform/engine/ui.h"
#include "runner/runner_controller.h"
#include "script/script_player.h"
#include "view/app_view.h"
#include "view/input_mapper.h"

namespace duelrun::view {
namespace {

using engine::App;
using engine::AppConfig;
using engine::TouchPhase;

// An App, the mapper, and a 60 fps clock; each step maps one frame of window input
// and runs it.
struct Window {
  explicit Window(bool withContent = false) : app(AppConfig{}) {
    if (withContent) {
      content::install(app);
      app.scenes().loadNow(kRunnerTestScene);
    }
  }
  engine::InputFrame step(const WindowInput& in) {
    const View view = buildView(app, mapper.pressedWidget());
    engine::InputFrame frame = mapper.map(app, in, view.widgets);
    app.frame(k++ * 1'000'000 / 60, frame);
    return frame;
  }
  engine::InputFrame pointer(bool held, float x, float y) {
    WindowInput in;
    in.pointerHeld = held;
    in.pointerX = x;
    in.pointerY = y;
    return step(in);
  }
  engine::InputFrame key(WindowKey pressed) {
    WindowInput in;
    in.keysPressed = {pressed};
    in.keysHeld = {pressed};
    return step(in);
  }
  engine::InputFrame idle() { return step({}); }

  App app;
  InputMapper mapper;
  int64_t k = 0;
};

TEST(MouseAsFinger, PressDragReleaseIsOneTouchWithItsPhases) {
  struct Step {
    bool held;
    float x, y;
    std::optional<TouchPhase> phase;
  };
  const std::vector<Step> steps = {
      {false, 100, 100, std::nullopt},         // hovering is not touching
      {true, 100, 100, TouchPhase::Began},     //
      {true, 100, 100, TouchPhase::Stationary},
      {true, 130, 90, TouchPhase::Moved},      //
      {true, 130, 90, TouchPhase::Stationary},
      {false, 140, 90, TouchPhase::Ended},     // released where the pointer is
      {false, 140, 90, std::nullopt},
      {true, 500, 600, TouchPhase::Began},     // a new press is a new touch
  };
  Window w;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const engine::InputFrame f = w.pointer(steps[i].held, steps[i].x, steps[i].y);
    if (!steps[i].phase) {
      EXPECT_TRUE(f.touches.empty());
      EXPECT_FALSE(f.mouseHeld);
      continue;
    }
    ASSERT_EQ(f.touches.size(), 1u);
    EXPECT_EQ(f.touches[0].fingerId, 0);
    EXPECT_EQ(f.touches[0].phase, *steps[i].phase);
    EXPECT_EQ(f.touches[0].position, (engine::Vec2{steps[i].x, steps[i].y}));
    // A phone reports its first finger as the mouse too.
    EXPECT_EQ(f.mouseHeld, *steps[i].phase != TouchPhase::Ended);
    EXPECT_EQ(f.mousePosition, f.touches[0].position);
  }
}

TEST(ArrowKeys, MakeTheScriptsSwipeGestureWhichTheRunnerObeys) {
  struct Case {
    WindowKey key;
    const char* direction;
    int lane;  // from lane 1
  };
  for (const Case& c : {Case{WindowKey::Left, "left", 0}, Case{WindowKey::Right, "right", 2}}) {
    SCOPED_TRACE(c.direction);
    Window w(true);
    for (int i = 0; i < 30; ++i) w.idle();  // lands on the floor
    auto& tpc = *w.app.findWithTag("Player")->getComponent<TPC>();
    ASSERT_EQ(tpc.Lane, 1);

    script::Section swipe;
    swipe.actions.push_back({0.0, 1, "swipe", {c.direction}, {}});
    script::ScriptPlayer script({swipe});
    std::vector<engine::InputFrame> frames = {w.key(c.key), w.idle(), w.idle(), w.idle(), w.idle()};
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const engine::InputFrame expected = script.frame(0.0);
      ASSERT_EQ(frames[i].touches.size(), 1u);
      EXPECT_EQ(frames[i].touches[0].phase, expected.touches[0].phase);
      EXPECT_EQ(frames[i].touches[0].position, expected.touches[0].position);
    }
    EXPECT_TRUE(frames[4].touches.empty());
    EXPECT_EQ(tpc.Lane, c.lane);
  }
}

TEST(ArrowKeys, QueueBehindEachOtherAndWaitForTheMouseFinger) {
  Window w;
  w.pointer(true, 10, 10);
  WindowInput both;
  both.pointerHeld = true;
  both.pointerX = both.pointerY = 10;
  both.keysPressed = {WindowKey::Up, WindowKey::Down};
  EXPECT_EQ(w.step(both).touches[0].phase, TouchPhase::Stationary);  // the mouse's touch
  w.pointer(false, 10, 10);
  int began = 0, frames = 0;
  for (int i = 0; i < 12; ++i) {
    const engine::InputFrame f = w.idle();
    if (f.touches.empty()) continue;
    ++frames;
    if (f.touches[0].phase == TouchPhase::Began) ++began;
  }
  EXPECT_EQ(began, 2);
  EXPECT_EQ(frames, 8);
}

TEST(ArrowKeys, OtherKeysReachTheGameAsKeys) {
  Window w;
  WindowInput in;
  in.keysPressed = {WindowKey::Space};
  in.keysHeld = {WindowKey::Space, WindowKey::Escape};
  const engine::InputFrame f = w.step(in);
  EXPECT_EQ(f.keysHeld, (std::set<engine::Key>{engine::Key::Space, engine::Key::Escape}));
  EXPECT_TRUE(f.touches.empty());
}

// A canvas with a button, a toggle, a slider and a text input side by side.
struct Controls : Window {
  Controls() {
    engine::GameObject& canvas = app.createObject("Canvas");
    canvas.addComponent<engine::Canvas>();
    auto add = [&](const char* name, float x) -> engine::GameObject& {
      engine::GameObject& o = app.createObject(name, &canvas);
      auto& r = o.addComponent<engine::UiRect>();
      r.anchor = {0, 0};
      r.offset = {x, 100};
      r.size = {100, 100};
      return o;
    };
    button = &add("Button", 100).addComponent<engine::Button>();
    button->onClick.add([this] { ++clicks; });
    toggle = &add("Toggle", 300).addComponent<engine::Toggle>();
    slider = &add("Slider", 500).addComponent<engine::Slider>();
    slider->maxValue = 10;
    input = &add("Name", 700).addComponent<engine::TextInput>();
    input->onEndEdit.add([this](const std::string& t) { submitted.push_back(t); });
  }
  engine::Button* button;
  engine::Toggle* toggle;
  engine::Slider* slider;
  engine::TextInput* input;
  int clicks = 0;
  std::vector<std::string> submitted;
};

TEST(WidgetClicks, AButtonIsPressedOnReleaseOverItAndNeverBecomesATouch) {
  Controls w;
  EXPECT_TRUE(w.pointer(true, 100, 100).touches.empty());
  EXPECT_EQ(w.mapper.pressedWidget(), w.button->gameObject().id());
  EXPECT_EQ(w.clicks, 0);
  EXPECT_TRUE(w.pointer(false, 110, 90).touches.empty());
  EXPECT_EQ(w.clicks, 1);
  EXPECT_EQ(w.mapper.pressedWidget(), 0u);

  // Dragged off before the release: no press, and no swipe either.
  w.pointer(true, 100, 100);
  EXPECT_TRUE(w.pointer(true, 400, 600).touches.empty());
  EXPECT_EQ(w.mapper.pressedWidget(), 0u);
  w.pointer(false, 400, 600);
  EXPECT_EQ(w.clicks, 1);

  // A button that is not interactable lets the finger through to the game.
  w.button->interactable = false;
  EXPECT_EQ(w.pointer(true, 100, 100).touches.at(0).phase, TouchPhase::Began);
  w.pointer(false, 100, 100);
  EXPECT_EQ(w.clicks, 1);
}

TEST(WidgetClicks, TogglesFlipAndSlidersFollowThePointer) {
  Controls w;
  w.pointer(true, 300, 100);
  w.pointer(false, 300, 100);
  EXPECT_TRUE(w.toggle->isOn());

  w.pointer(true, 475, 100);  // a quarter along
  EXPECT_FLOAT_EQ(w.slider->value(), 2.5f);
  w.pointer(true, 900, 100);  // past the end
  EXPECT_FLOAT_EQ(w.slider->value(), 10);
  w.pointer(false, 900, 100);
  EXPECT_TRUE(w.toggle->isOn());
}

TEST(Typing, GoesIntoTheFocusedInputUntilEnterOrAClickElsewhere) {
  Controls w;
  w.pointer(true, 700, 100);
  w.pointer(false, 700, 100);
  ASSERT_TRUE(w.input->focused);

  WindowInput typing;
  typing.typed = "Kai é";
  typing.keysPressed = {WindowKey::Left, WindowKey::Space};
  typing.keysHeld = {WindowKey::Space};
  const engine::InputFrame f = w.step(typing);
  EXPECT_TRUE(f.keysHeld.empty());  // the game does not see keys meant for the field
  EXPECT_EQ(w.input->text(), "Kai é");

  WindowInput erase;
  erase.keysPressed = {WindowKey::Backspace};
  w.step(erase);
  EXPECT_EQ(w.input->text(), "Kai ");
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(w.idle().touches.empty());  // no swipe from the arrow

  WindowInput enter;
  enter.typed = "2";
  enter.keysPressed = {WindowKey::Enter};
  w.step(enter);
  EXPECT_EQ(w.submitted, std::vector<std::string>{"Kai 2"});
  EXPECT_FALSE(w.input->focused);

  // Focused again, a click elsewhere ends the edit too.
  w.pointer(true, 700, 100);
  w.pointer(false, 700, 100);
  w.pointer(true, 540, 1500);
  EXPECT_EQ(w.submitted.size(), 2u);
  EXPECT_FALSE(w.input->focused);
}

// A list of 100 rows of 100 (each a button) in an area 500 high: the view draws the rows
// where the list's position puts them, clipped to the area; a drag over the threshold
// scrolls and presses nothing, a short wobble still presses, the wheel scrolls too.
struct List : Window {
  List() {
    engine::GameObject& canvas = app.createObject("Canvas");
    canvas.addComponent<engine::Canvas>();
    engine::GameObject& area = app.createObject("Area", &canvas);
    auto& r = area.addComponent<engine::UiRect>();
    r.anchor = {0, 0};
    r.offset = {540, 700};
    r.size = {800, 500};
    scroll = &area.addComponent<engine::ScrollView>();
    for (int i = 0; i < 100; ++i) {
      engine::GameObject& row = app.createObject("Row" + std::to_string(i + 1), &area);
      auto& rr = row.addComponent<engine::UiRect>();
      rr.anchor = {0.5f, 1};
      rr.offset = {0, -50 - 100.0f * static_cast<float>(i)};
      rr.size = {780, 96};
      row.addComponent<engine::Button>().onClick.add([this, i] { pressed.push_back(i + 1); });
    }
  }
  const WidgetView& row(const View& v, int n) const {
    for (const WidgetView& w : v.widgets)
      if (w.name == "Row" + std::to_string(n)) return w;
    throw std::runtime_error("no row");
  }
  engine::ScrollView* scroll;
  std::vector<int> pressed;
};

TEST(Scrolling, DragsAndTheWheelScrollAListClippedToItsAreaWithoutPressingARow) {
  List w;
  View v = buildView(w.app);
  const WidgetView* found = nullptr;
  for (const WidgetView& x : v.widgets)
    if (x.name == "Area") found = &x;
  ASSERT_NE(found, nullptr);
  const WidgetView areaView = *found;  // kept: `v` is built again below
  const WidgetView* area = &areaView;
  EXPECT_NEAR(area->scrollRange, 100 * 100 - 500 + 20, 3) << "the content below the area";
  EXPECT_FLOAT_EQ(w.row(v, 100).clip.y, area->rect.y) << "rows are clipped to the area";
  EXPECT_GT(w.row(v, 1).rect.y, area->rect.y) << "at the top the first row shows";

  // A press that wobbles less than the threshold is a press.
  w.pointer(true, 540, 800);
  w.pointer(true, 545, 800 + InputMapper::kScrollThreshold - 4);
  w.pointer(false, 545, 800 + InputMapper::kScrollThreshold - 4);
  EXPECT_EQ(w.pressed.size(), 1u);
  EXPECT_FLOAT_EQ(w.scroll->scrollPosition, 1);

  // Dragging up scrolls the list by as much and presses nothing, the finger never
  // reaching the game either.
  w.pointer(true, 540, 500);
  for (float y = 520; y <= 900; y += 20) EXPECT_TRUE(w.pointer(true, 540, y).touches.empty());
  EXPECT_TRUE(w.pointer(false, 540, 900).touches.empty());
  EXPECT_EQ(w.pressed.size(), 1u) << "the drag pressed no row";
  EXPECT_NEAR((1 - w.scroll->scrollPosition) * area->scrollRange, 400, 1);

  // The wheel brings the list to its end, where the 100th row shows inside the area.
  for (int i = 0; i < 200; ++i) {
    WindowInput in;
    in.pointerX = 540;
    in.pointerY = 700;
    in.wheel = -1;
    w.step(in);
  }
  EXPECT_FLOAT_EQ(w.scroll->scrollPosition, 0);
  v = buildView(w.app);
  const WidgetView& last = w.row(v, 100);
  EXPECT_GE(last.rect.y, area->rect.y);
  EXPECT_LE(last.rect.y + last.rect.h, area->rect.y + area->rect.h);
  // And a press on it presses the 100th row.
  w.pointer(true, 540, last.rect.y + 40);
  w.pointer(false, 540, last.rect.y + 40);
  EXPECT_EQ(w.pressed.back(), 100);
  // The wheel back up returns to the top.
  for (int i = 0; i < 200; ++i) {
    WindowInput in;
    in.pointerX = 540;
    in.pointerY = 700;
    in.wheel = 1;
    w.step(in);
  }
  EXPECT_FLOAT_EQ(w.scroll->scrollPosition, 1);
}

}  // namespace
}  // namespace duelrun::view
