// Turns what the window saw into what a phone would report: the mouse as the first
// finger, arrow keys as four-frame swipes, clicks on interface widgets as presses,
// and typing into the focused text input.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/engine/app.h"
#include "script/script_player.h"
#include "view/view.h"

namespace duelrun::view {

class InputMapper {
 public:
  // A press that moves more than this far (reference pixels) up or down over a list that
  // scrolls turns into a scroll and presses nothing.
  static constexpr float kScrollThreshold = 28;
  // How far one notch of the wheel scrolls.
  static constexpr float kWheelStep = 140;

  // Acts on the widgets under the pointer (hit-tested against `widgets`, the view the
  // player saw) and returns the frame's input for the game.
  engine::InputFrame map(engine::App& app, const WindowInput& input, const std::vector<WidgetView>& widgets);
  // The object whose widget the pointer holds down while over it (0: none).
  uint64_t pressedWidget() const { return over_ ? captured_ : 0; }

 private:
  enum class Mode { Idle, Touch, Widget, Scroll };
  void pointerDown(engine::App& app, engine::Vec2 at, const std::vector<WidgetView>& widgets);
  void pointerUp(engine::App& app, engine::Vec2 at);
  void dragWidget(engine::App& app, engine::Vec2 at);
  bool typeInto(engine::App& app, const WindowInput& input);
  // Scrolls the list `id` whose content reaches `range` below it by `dy` reference pixels.
  void scroll(engine::App& app, uint64_t id, float range, float dy);

  Mode mode_ = Mode::Idle;
  bool wasHeld_ = false;
  engine::Vec2 last_;
  uint64_t captured_ = 0;
  WidgetView capturedView_;
  bool over_ = false;
  // The list under the pointer when it went down, and where.
  uint64_t scrollView_ = 0;
  float scrollRange_ = 0;
  engine::Vec2 down_;
  float scrolled_ = 0;
  // One player per arrow key press, each playing a script of one swipe, so the
  // gesture is the very one scripts make.
  std::deque<script::ScriptPlayer> swipes_;
};

}  // namespace duelrun::view
