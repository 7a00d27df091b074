// Plays a script into one phone's input, frame by frame: touch gestures (a swipe takes
// four frames, a tap two; a later touch action waits for the earlier one to end),
// keys for a single frame, and the section clocks that start at a scene's opening.
#pragma once

#include <deque>
#include <utility>
#include <vector>

#include "platform/engine/input.h"
#include "script/script.h"

namespace duelrun::script {

class ScriptPlayer {
 public:
  ScriptPlayer() = default;
  explicit ScriptPlayer(std::vector<Section> sections);

  // The scene with this build index finished loading; its sections start counting
  // from the next frame.
  void sceneOpened(int buildIndex);
  // The input of the frame that starts at `clock` seconds.
  engine::InputFrame frame(double clock);
  // The other actions that fell due in that frame (buttons, typing, sliders, toggles,
  // pause and resume, network faults), in script order.
  std::vector<Action> takeCommands() { return std::exchange(commands_, {}); }
  bool finished() const;

 private:
  struct Running {
    Section section;
    double base = -1;  // frame clock at which its times start; < 0 until known
    size_t next = 0;
  };
  void startGesture(const Action& a);

  std::vector<Running> sections_;
  std::deque<Action> touchQueue_;
  std::deque<engine::Touch> gesture_;  // frames still to emit for the running gesture
  bool held_ = false;                  // a touch begun by "touch begin" is down
  engine::Vec2 heldAt_;
  std::vector<int> openedScenes_;
  std::vector<Action> commands_;
};

}  // namespace duelrun::script
