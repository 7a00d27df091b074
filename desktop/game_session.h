// One phone driven by the window: the App with the game's content, its optional
// script, the input mapping and the view of the last frame. C++17 header.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "desktop/view.h"

namespace duelrun::desktop {

// A setting the session cannot use (an unknown scene, a bad script line).
class SessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SessionSettings {
  uint64_t seed = 1;
  std::string dataDir;     // the phone's own directory; empty keeps nothing on disk
  int scene = -1;          // build index to open; -1: the game's starting scene
  std::string scriptPath;  // scripted input played alongside the window's
};

class GameSession {
 public:
  // Throws SessionError for a scene that does not exist or a script that does not parse.
  explicit GameSession(const SessionSettings& settings);
  ~GameSession();
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  // The scene the window opens when none is asked for.
  static int startingScene();

  // Runs the frame that starts at `clockMicros` on the frame clock with what the
  // window saw during the previous frame, then rebuilds the view.
  void frame(int64_t clockMicros, const WindowInput& input);
  // The App as it stood after the last frame (before the first: just after loading).
  const View& view() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace duelrun::desktop
