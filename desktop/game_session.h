// One phone driven by the window: the App with the game's content, its optional
// script, the input mapping and the view of the last frame. C++17 header.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "view/view.h"

namespace duelrun::engine {
class App;
}

namespace duelrun::desktop {

using view::View;
using view::WindowInput;

// A setting the session cannot use (an unknown scene, a bad script line).
class SessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Gives the phone its service clients; the session keeps it until its App is gone.
class PhoneServices {
 public:
  virtual ~PhoneServices() = default;
  virtual void equip(engine::App& app) = 0;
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
  // Without `services` the phone has no service clients at all.
  explicit GameSession(const SessionSettings& settings, std::unique_ptr<PhoneServices> services = nullptr);
  ~GameSession();
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  // The scene the window opens when none is asked for.
  static int startingScene();

  // Runs the frame that starts at `clockMicros` on the frame clock with what the
  // window saw during the previous frame, then rebuilds the view. Throws
  // SessionError when a script line names a widget that is not there.
  void frame(int64_t clockMicros, const WindowInput& input);
  // The App as it stood after the last frame (before the first: just after loading).
  const View& view() const;
  // The game asked to quit (the hub's Exit): the window closes.
  bool quitRequested() const;
  // The window lost (true) or regained the focus: the app goes to the background and back.
  void setPaused(bool paused);
  // The phone itself, for tests and tools in C++20 that act on it directly.
  engine::App& app();
  // What gave the phone its clients, or null.
  PhoneServices* services();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace duelrun::desktop
