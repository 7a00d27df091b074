// The page's pointer events (touches and the mouse) queued between frames and handed to
// the game one frame at a time, as the window's mouse is: at most one press or release a
// frame, so a touch that begins and ends between two frames is seen held in one frame and
// released in the next, never lost. Positions are canvas pixels, y down.
#pragma once

#include <deque>

namespace duelrun::webapp {

struct PointerEvent {
  enum class Kind { Down, Move, Up };
  Kind kind = Kind::Move;
  float x = 0, y = 0;
};

struct PointerFrame {
  bool held = false;
  float x = 0, y = 0;
};

class PointerQueue {
 public:
  void push(PointerEvent event) { events_.push_back(event); }
  // The pointer as the next frame sees it: the events up to the second change of the
  // held state are taken, the rest wait.
  PointerFrame take();
  bool empty() const { return events_.empty(); }

 private:
  std::deque<PointerEvent> events_;
  PointerFrame state_;
};

}  // namespace duelrun::webapp
