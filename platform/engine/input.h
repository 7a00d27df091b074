// The input model the front-ends fill before each frame: touches with phases, the
// primary mouse button and its position, and keys. Positions are screen pixels with
// the origin at the bottom left and y growing upwards.
#pragma once

#include <set>
#include <vector>

#include "platform/engine/math.h"

namespace duelrun::engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  TouchPhase phase = TouchPhase::Began;
  Vec2 position;
};

enum class Key { Space, Escape, Left, Right, Up, Down, Enter, Backspace };

// What the front-end reports for one frame.
struct InputFrame {
  std::vector<Touch> touches;
  bool mouseHeld = false;
  Vec2 mousePosition;
  std::set<Key> keysHeld;
};

class Input {
 public:
  // Samples a frame's input; press and release edges come from the previous frame.
  void sample(const InputFrame& frame);

  int touchCount() const { return static_cast<int>(frame_.touches.size()); }
  const Touch& touch(int index) const { return frame_.touches.at(static_cast<size_t>(index)); }
  bool mouseButton() const { return frame_.mouseHeld; }
  bool mouseButtonDown() const { return frame_.mouseHeld && !previous_.mouseHeld; }
  bool mouseButtonUp() const { return !frame_.mouseHeld && previous_.mouseHeld; }
  Vec2 mousePosition() const { return frame_.mousePosition; }
  bool key(Key k) const { return frame_.keysHeld.count(k) != 0; }
  bool keyDown(Key k) const { return key(k) && previous_.keysHeld.count(k) == 0; }

 private:
  InputFrame frame_;
  InputFrame previous_;
};

}  // namespace duelrun::engine
