// Turns what the window saw into what a phone would report: the mouse as the first
// finger, arrow keys as four-frame swipes, clicks on interface widgets as presses,
// and typing into the focused text input.
#include "view/input_mapper.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/engine/ui.h"

namespace duelrun::view {

namespace {

using engine::TouchPhase;
using engine::Vec2;

// Widgets are kept by id rather than by pointer because the game may destroy one between two
// frames. An object waiting for destruction already counts as gone.
engine::GameObject* objectById(engine::App& app, uint64_t id) {
  if (!app.alive(id)) return nullptr;
  for (const auto& o : app.objects())
    if (o->id() == id) return o->destroyPending() ? nullptr : o.get();
  return nullptr;
}

// Null unless the object still exists, is active up its whole hierarchy and carries an enabled T.
// Each action on a held widget looks it up again through here, as it may have vanished or been
// switched off since the press.
template <class T>
T* live(engine::App& app, uint64_t id) {
  engine::GameObject* o = objectById(app, id);
  if (!o || !o->activeInHierarchy()) return nullptr;
  T* c = o->getComponent<T>();
  return c && c->enabled() ? c : nullptr;
}

// Anything refused here lets the press through to a widget behind it or, failing that, to the game
// as a touch.
bool takesPointer(const WidgetView& w) {
  using K = WidgetView::Kind;
  return (w.kind == K::Button || w.kind == K::Slider || w.kind == K::Toggle || w.kind == K::TextInput) &&
         w.interactable;
}

// The clip test keeps a row that is scrolled out of its list from being pressed where it is no
// longer visible.
bool hits(const WidgetView& w, Vec2 at) { return w.rect.contains(at.x, at.y) && w.clip.contains(at.x, at.y); }

// The innermost list under `at` with content to scroll.
const WidgetView* scrollUnder(const std::vector<WidgetView>& widgets, Vec2 at) {
  // Widgets are listed back to front, so walking backwards meets the one drawn on top first.
  for (auto it = widgets.rbegin(); it != widgets.rend(); ++it)
    if (it->kind == WidgetView::Kind::ScrollView && it->scrollRange > 0 && hits(*it, at)) return &*it;
  return nullptr;
}

engine::TextInput* focusedInput(engine::App& app) {
  for (const auto& o : app.objects())
    if (!o->destroyPending() && o->activeInHierarchy())
      if (auto* input = o->getComponent<engine::TextInput>(); input && input->focused) return input;
  return nullptr;
}

// Drops the last UTF-8 character.
void eraseLast(std::string& s) {
  // Continuation bytes (10xxxxxx) are popped until the byte that starts the character has gone
  // too. For "é", C3 A9, A9 keeps the loop going and C3 ends it.
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

std::optional<engine::Key> engineKey(WindowKey k) {
  switch (k) {
    case WindowKey::Left: return engine::Key::Left;
    case WindowKey::Right: return engine::Key::Right;
    case WindowKey::Up: return engine::Key::Up;
    case WindowKey::Down: return engine::Key::Down;
    case WindowKey::Space: return engine::Key::Space;
    case WindowKey::Escape: return engine::Key::Escape;
    case WindowKey::Enter: return engine::Key::Enter;
    case WindowKey::Backspace: return engine::Key::Backspace;
  }
  return std::nullopt;
}

const char* swipeDirection(WindowKey k) {
  switch (k) {
    case WindowKey::Left: return "left";
    case WindowKey::Right: return "right";
    case WindowKey::Up: return "up";
    case WindowKey::Down: return "down";
    default: return nullptr;
  }
}

script::ScriptPlayer swipeScript(const char* direction) {
  script::Section section;
  section.actions.push_back(script::Action{0.0, 0, "swipe", {direction}, {}});
  return script::ScriptPlayer({std::move(section)});
}

}  // namespace

void InputMapper::pointerDown(engine::App& app, Vec2 at, const std::vector<WidgetView>& widgets) {
  const WidgetView* hit = nullptr;
  for (auto it = widgets.rbegin(); it != widgets.rend() && !hit; ++it)
    if (takesPointer(*it) && hits(*it, at)) hit = &*it;
  const WidgetView* list = scrollUnder(widgets, at);
  scrollView_ = list ? list->object : 0;
  scrollRange_ = list ? list->scrollRange : 0;
  down_ = at;
  scrolled_ = 0;
  // With scrollView_ at 0, map() cannot turn vertical drift during the drag into a scroll.
  if (hit && hit->kind == WidgetView::Kind::Slider) scrollView_ = 0;  // a slider's drag is its own

  // Touching anything but the text input being edited ends its edit.
  if (engine::TextInput* editing = focusedInput(app); editing && (!hit || hit->object != editing->gameObject().id()))
    editing->submit(editing->text());

  if (!hit) {
    mode_ = Mode::Touch;
    return;
  }
  mode_ = Mode::Widget;
  captured_ = hit->object;
  // A copy, since `widgets` belongs to this frame only. The rest of the press is tested against
  // the rectangle as it was when pressed.
  capturedView_ = *hit;
  over_ = true;
  if (hit->kind == WidgetView::Kind::TextInput)
    if (auto* input = live<engine::TextInput>(app, captured_)) input->focused = true;
  // Makes a slider jump to the pressed point at once, without waiting for a move.
  dragWidget(app, at);
}

void InputMapper::dragWidget(engine::App& app, Vec2 at) {
  over_ = hits(capturedView_, at);
  if (capturedView_.kind != WidgetView::Kind::Slider) return;
  if (auto* slider = live<engine::Slider>(app, captured_)) {
    const ViewRect& r = capturedView_.rect;
    // With x = 100 and w = 400, a pointer at 300 gives 0.5 and one at 700 is clamped to 1, so a
    // drag past the end holds the limit.
    const float f = r.w > 0 ? engine::clamp01((at.x - r.x) / r.w) : 0;
    slider->setValue(slider->minValue + f * (slider->maxValue - slider->minValue));
  }
}

void InputMapper::pointerUp(engine::App& app, Vec2 at) {
  dragWidget(app, at);
  // over_ was just refreshed for the release point: sliding off a button before letting go cancels
  // it, and sliding back on restores it.
  if (over_) {
    if (capturedView_.kind == WidgetView::Kind::Button) {
      if (auto* button = live<engine::Button>(app, captured_)) button->press();
    } else if (capturedView_.kind == WidgetView::Kind::Toggle) {
      if (auto* toggle = live<engine::Toggle>(app, captured_)) toggle->setIsOn(!toggle->isOn());
    }
  }
  captured_ = 0;
  over_ = false;
}

void InputMapper::scroll(engine::App& app, uint64_t id, float range, float dy) {
  auto* list = live<engine::ScrollView>(app, id);
  // A range of 0 would divide by zero below. With a range of 700, a dy of 140 takes the position
  // from 1.0 to 0.8.
  if (!list || range <= 0) return;
  // Content follows the finger: moving up shows the rows below (position 1 is the top).
  list->scrollPosition = std::clamp(list->scrollPosition - dy / range, 0.0f, 1.0f);
}

// Returns true when the keyboard was used up by a text input, including the frame whose Enter or
// Escape submits it; map() then passes no keys to the game.
bool InputMapper::typeInto(engine::App& app, const WindowInput& input) {
  engine::TextInput* editing = focusedInput(app);
  if (!editing) return false;
  if (!editing->interactable) {
    editing->focused = false;
    return false;
  }
  // Typed characters go in before the keys are applied: "ab" with "c" typed and Backspace pressed
  // in one frame stays "ab".
  std::string text = editing->text() + input.typed;
  for (WindowKey k : input.keysPressed) {
    if (k == WindowKey::Backspace) eraseLast(text);
    if (k == WindowKey::Enter || k == WindowKey::Escape) {
      editing->submit(text);
      return true;
    }
  }
  editing->setText(text);
  return true;
}

// Call once per frame: presses and releases are found by comparing pointerHeld with the previous
// call's.
engine::InputFrame InputMapper::map(engine::App& app, const WindowInput& input, const std::vector<WidgetView>& widgets) {
  engine::InputFrame out;
  const Vec2 at{input.pointerX, input.pointerY};
  std::optional<engine::Touch> finger;

  if (input.pointerHeld && !wasHeld_) {
    pointerDown(app, at, widgets);
    if (mode_ == Mode::Touch) finger = engine::Touch{0, TouchPhase::Began, at};
  } else if (input.pointerHeld) {
    // Distance is measured from where the press began, not from the last frame, so a slow drag
    // also crosses the threshold.
    if (mode_ != Mode::Scroll && scrollView_ && std::abs(at.y - down_.y) > kScrollThreshold) {
      // The press became a scroll: the widget it started on is let go unpressed, the
      // finger the game saw lifts.
      if (mode_ == Mode::Touch) finger = engine::Touch{0, TouchPhase::Ended, last_};
      captured_ = 0;
      over_ = false;
      mode_ = Mode::Scroll;
    }
    // Tested separately so that the frame that switches to Scroll also scrolls. After a press at y
    // 500, reaching 540 scrolls by 40, and 550 next by the remaining 10.
    if (mode_ == Mode::Scroll) {
      scroll(app, scrollView_, scrollRange_, (at.y - down_.y) - scrolled_);
      scrolled_ = at.y - down_.y;
    }
    if (mode_ == Mode::Touch) finger = engine::Touch{0, at == last_ ? TouchPhase::Stationary : TouchPhase::Moved, at};
    if (mode_ == Mode::Widget) dragWidget(app, at);
  } else if (wasHeld_) {
    if (mode_ == Mode::Touch) finger = engine::Touch{0, TouchPhase::Ended, at};
    if (mode_ == Mode::Widget) pointerUp(app, at);
    mode_ = Mode::Idle;
  }
  wasHeld_ = input.pointerHeld;
  // Updated only after the branches above, which need the previous frame's position.
  last_ = at;
  if (input.wheel != 0)
    if (const WidgetView* list = scrollUnder(widgets, at)) scroll(app, list->object, list->scrollRange, -input.wheel * kWheelStep);

  // Runs after the pointer handling, so an input focused by this frame's press can take this
  // frame's typing.
  const bool typing = typeInto(app, input);
  if (!typing) {
    for (WindowKey k : input.keysPressed)
      if (const char* direction = swipeDirection(k)) swipes_.push_back(swipeScript(direction));
    for (WindowKey k : input.keysHeld)
      if (auto key = engineKey(k)) out.keysHeld.insert(*key);
  }

  if (finger) {
    // A phone reports its first finger as the mouse too.
    out.touches.push_back(*finger);
    out.mouseHeld = finger->phase != TouchPhase::Ended;
    out.mousePosition = at;
  } else if (mode_ != Mode::Touch && !swipes_.empty()) {
    // Arrow-key swipes wait while the mouse is being used as the finger.
    engine::InputFrame gesture = swipes_.front().frame(0.0);
    // Only the touches are taken over, which keeps the held keys gathered above. Each call plays
    // one frame of the swipe at the front, and the next swipe starts once that one has finished.
    out.touches = std::move(gesture.touches);
    if (swipes_.front().finished()) swipes_.pop_front();
  }
  return out;
}

}  // namespace duelrun::view
