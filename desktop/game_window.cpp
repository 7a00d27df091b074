/*
 * Opens an SDL2 window with an OpenGL ES 3 context and turns SDL's event queue into one input
 * record per frame. pollEvents drains the queue into member fields, take copies them into a
 * WindowInput and clears what belongs to a single frame, and swap shows what was drawn. The
 * pointer position, the held button and the held keys outlive take, because SDL reports changes,
 * not states. Each frame therefore polls first and takes afterwards.
 */
#include "desktop/game_window.h"

#include <cstdlib>
#include <optional>

#include <SDL.h>

namespace duelrun::desktop {

using view::WindowKey;

namespace {

// Keys without a mapping give nullopt, which GameWindow::key drops. Return and the keypad's Enter
// become the same WindowKey.
std::optional<WindowKey> windowKey(SDL_Keycode k) {
  switch (k) {
    case SDLK_LEFT: return WindowKey::Left;
    case SDLK_RIGHT: return WindowKey::Right;
    case SDLK_UP: return WindowKey::Up;
    case SDLK_DOWN: return WindowKey::Down;
    case SDLK_SPACE: return WindowKey::Space;
    case SDLK_ESCAPE: return WindowKey::Escape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return WindowKey::Enter;
    case SDLK_BACKSPACE: return WindowKey::Backspace;
    default: return std::nullopt;
  }
}

}  // namespace

GameWindow::GameWindow(const WindowSettings& s) {
  if (s.software) {
    // Mesa's software rasteriser, whichever driver the display would pick.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // Mesa reads these variables when it loads its driver, so they are set before any context
    // exists. The final 1 replaces a value already in the environment.
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
  }
  // SDL would turn Ctrl-C into an event nobody reads here; the window looks for it itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // GLX first, then EGL: a display without GLX may still offer GLES through EGL.
  std::string why;
  // Each pass starts the video subsystem under its own hint and, on failure, shuts it down again,
  // so the second attempt begins afresh.
  for (const char* egl : {"0", "1"}) {
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, egl);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
      throw WindowError(std::string("cannot open a window (is there a display? try xvfb-run): ") + SDL_GetError());
    // SDL applies these attributes to windows created later, so they precede SDL_CreateWindow.
    // They are repeated in each pass because starting the video subsystem resets them.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    window_ = SDL_CreateWindow(s.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, s.width, s.height,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_) context_ = SDL_GL_CreateContext(window_);
    if (context_) break;
    // The error text is read before the cleanup calls, which could replace it. If both passes
    // fail, the two reasons are joined with "; ".
    why += (why.empty() ? "" : "; ") + std::string(SDL_GetError());
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // A constructor that throws gets no destructor call; the loop has already released the window
  // and the subsystem by now.
  if (!context_) throw WindowError("this display offers no OpenGL ES 3 (" + why + ")");
  SDL_GL_SetSwapInterval(s.vsync ? 1 : 0);
  SDL_StartTextInput();
}

GameWindow::~GameWindow() {
  SDL_StopTextInput();
  // The context goes before the window it was made for, and both before the video subsystem.
  if (context_) SDL_GL_DeleteContext(context_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int GameWindow::width() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return w;
}

int GameWindow::height() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return h;
}

void GameWindow::swap() { SDL_GL_SwapWindow(window_); }

// Feeds two records: pressed_ lists presses in order until the next take, down_ holds the keys
// that are down now.
void GameWindow::key(int sym, bool down, bool repeat) {
  const std::optional<WindowKey> k = windowKey(sym);
  if (!k) return;
  if (down) {
    // Auto-repeat sends more presses while a key is held: only Backspace repeats.
    if (!repeat || *k == WindowKey::Backspace) pressed_.push_back(*k);
    down_.insert(*k);
  } else {
    down_.erase(*k);
  }
}

bool GameWindow::pollEvents() {
  bool open = true;
  SDL_Event e;
  // Pointer positions are in window points; the drawable may have more pixels.
  int pointsW = 1, pointsH = 1;
  SDL_GetWindowSize(window_, &pointsW, &pointsH);
  // A window 540 points wide with a 1080 pixel drawable gives sx = 2, so a click at x = 100 lands
  // on pixel 200. The fallback to 1 avoids dividing by zero.
  const float sx = static_cast<float>(width()) / static_cast<float>(pointsW > 0 ? pointsW : 1);
  const float sy = static_cast<float>(height()) / static_cast<float>(pointsH > 0 ? pointsH : 1);
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      // The loop goes on after a close request, so the rest of the queue is still handled.
      case SDL_QUIT: open = false; break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) focused_ = true;
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) focused_ = false;
        break;
      case SDL_MOUSEMOTION:
        // SDL also reports touches as mouse events under this id; the finger cases below already
        // handle them.
        if (e.motion.which == SDL_TOUCH_MOUSEID) break;
        x_ = static_cast<int>(static_cast<float>(e.motion.x) * sx);
        y_ = static_cast<int>(static_cast<float>(e.motion.y) * sy);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        x_ = static_cast<int>(static_cast<float>(e.button.x) * sx);
        y_ = static_cast<int>(static_cast<float>(e.button.y) * sy);
        held_ = e.type == SDL_MOUSEBUTTONDOWN;
        // Stays set if the release arrives in the same poll, when held_ is already false again.
        if (held_) pressedSinceTake_ = true;
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        // The first finger down is the pointer until it lifts.
        const long id = static_cast<long>(e.tfinger.fingerId);
        if (e.type == SDL_FINGERDOWN && finger_ < 0) finger_ = id;
        if (id != finger_) break;
        // Touch positions are fractions of the window, so they scale by the drawable size and not
        // by sx: 0.5 of 1080 is pixel 540.
        x_ = static_cast<int>(e.tfinger.x * static_cast<float>(width()));
        y_ = static_cast<int>(e.tfinger.y * static_cast<float>(height()));
        if (e.type == SDL_FINGERDOWN) {
          held_ = true;
          pressedSinceTake_ = true;
        } else if (e.type == SDL_FINGERUP) {
          held_ = false;
          finger_ = -1;
        }
        break;
      }
      case SDL_MOUSEWHEEL: wheel_ += static_cast<float>(e.wheel.y) * (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1); break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: key(e.key.keysym.sym, e.type == SDL_KEYDOWN, e.key.repeat != 0); break;
      case SDL_TEXTINPUT: typed_ += e.text.text; break;
      default: break;
    }
  }
  return open;
}

view::WindowInput GameWindow::take(const view::CanvasLayout& layout) {
  view::WindowInput in;
  // A click that began and ended since the last take counts as held for this one frame, and as
  // released in the next.
  in.pointerHeld = held_ || pressedSinceTake_;
  layout.toCanvas(x_, y_, in.pointerX, in.pointerY);
  in.keysPressed = std::move(pressed_);
  in.keysHeld.assign(down_.begin(), down_.end());
  // A key pressed and let go within one frame is still down for that frame.
  for (WindowKey k : in.keysPressed)
    if (!down_.count(k)) in.keysHeld.push_back(k);
  in.typed = std::move(typed_);
  in.wheel = wheel_;
  wheel_ = 0;
  // A moved-from container has an unspecified content, so both are cleared explicitly before they
  // collect the next frame's input.
  pressed_.clear();
  typed_.clear();
  pressedSinceTake_ = false;
  return in;
}

}  // namespace duelrun::desktop
