// The window the game draws into: SDL2 with an OpenGL ES 3.0 context, its events (the
// left mouse button or a touch as the finger, keys, typed text) collected between two
// frames and handed over as WindowInput, and the swap that shows a frame.
#pragma once

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "view/canvas_layout.h"
#include "view/view.h"

struct SDL_Window;

namespace duelrun::desktop {

struct WindowSettings {
  int width = 540, height = 960;
  bool software = false;  // Mesa's llvmpipe, whatever the display offers
  bool vsync = true;
  std::string title = "duelrun";
};

class GameWindow {
 public:
  // Opens the window; throws WindowError when there is no display or it offers no GLES 3.
  explicit GameWindow(const WindowSettings& settings);
  ~GameWindow();
  GameWindow(const GameWindow&) = delete;
  GameWindow& operator=(const GameWindow&) = delete;

  // Handles the events that came since the last call; false once the window was closed.
  bool pollEvents();
  // The frame's input with the pointer on the reference canvas; starts a new frame.
  view::WindowInput take(const view::CanvasLayout& layout);
  bool focused() const { return focused_; }
  // The drawable's size in pixels.
  int width() const;
  int height() const;
  void swap();

 private:
  void key(int sym, bool down, bool repeat);

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  bool focused_ = true;
  bool held_ = false;
  bool pressedSinceTake_ = false;
  float wheel_ = 0;  // notches since the last take  // a click shorter than a frame still reaches the game
  int x_ = 0, y_ = 0;
  long finger_ = -1;  // the touch that acts as the pointer, if any
  std::set<view::WindowKey> down_;
  std::vector<view::WindowKey> pressed_;
  std::string typed_;
};

class WindowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace duelrun::desktop
