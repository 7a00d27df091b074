// duelrun: the game in a phone-shaped window. Finds or hosts the services, opens the
// App's scene, feeds it the mouse and keys each frame, draws its view and plays its sounds.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include <signal.h>

#include "desktop/data_location.h"
#include "desktop/game_session.h"
#include "desktop/game_window.h"
#include "desktop/window_services.h"
#include "desktop/options.h"
#include "desktop/png_file.h"
#include "duelrun_version.h"
#include "render/font.h"
#include "render/renderer.h"
#include "sound/sound_player.h"
#include "view/canvas_layout.h"

namespace {

using namespace duelrun::desktop;
using namespace duelrun::view;
using duelrun::render::FontFace;
using GlRenderer = duelrun::render::Renderer;

constexpr int kFps = 60;

// Frame k of the clock: simulated at 60 frames a second for screenshots, so what
// is shown after N seconds does not depend on how fast the machine draws; the wall
// clock otherwise.
class FrameClock {
 public:
  explicit FrameClock(bool simulated) : simulated_(simulated), start_(std::chrono::steady_clock::now()) {}
  int64_t next() {
    if (simulated_) return frame_++ * 1'000'000 / kFps;
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
  }
  void pace() {
    if (simulated_) return;
    // Without vsync, sleep to the next 60th of a second.
    const auto due = start_ + std::chrono::microseconds(++frame_ * 1'000'000 / kFps);
    if (due > std::chrono::steady_clock::now()) std::this_thread::sleep_until(due);
    else frame_ = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count() * kFps / 1'000'000;
  }

 private:
  bool simulated_;
  std::chrono::steady_clock::time_point start_;
  int64_t frame_ = 0;
};

// Ctrl-C and kill close the window as its close button does, so the App goes before
// the services it hosts. The signals stay blocked in every thread (the mask is set
// before any starts) and are looked for once a frame, so no handler is needed.
void blockStopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // A client window that goes away mid-answer must not end the window serving it.
  signal(SIGPIPE, SIG_IGN);
}

bool stopAsked() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
}

int run(const Options& o) {
  blockStopSignals();
  // The silent sound driver that SDL is asked for stands for OpenAL's too.
  if (const char* driver = std::getenv("SDL_AUDIODRIVER"); driver && std::string(driver) == "dummy")
    setenv("ALSOFT_DRIVERS", "null", 0);
  const duelrun::render::FontFiles fontFiles = duelrun::render::findFontFiles(duelrun::render::debianFontFiles());
  const std::vector<std::string> fallbacks = duelrun::render::debianFallbackFonts();
  FontFace regularFace(fontFiles.regular, fallbacks);
  FontFace boldFace(fontFiles.bold, fallbacks);
  SessionSettings settings;
  settings.seed = o.seed;
  settings.scene = o.scene;
  settings.scriptPath = o.script;
  const std::filesystem::path base = dataBase(o.data);
  settings.dataDir = phoneDirectory(base, o.profile).string();
  ServiceSettings services;
  services.server = o.server;
  services.backendPort = o.backendPort;
  services.directory = serviceDirectory(base).string();
  GameSession session(settings, openWindowServices(services));

  const bool screenshot = !o.screenshot.empty();
  WindowSettings ws;
  ws.width = o.width;
  ws.height = o.height;
  ws.software = o.renderer == duelrun::desktop::Renderer::Software;
  ws.vsync = !screenshot;
  GameWindow window(ws);
  std::cerr << "duelrun: drawing with " << GlRenderer::describe() << "\n";
  GlRenderer renderer(regularFace, boldFace);
  duelrun::sound::SoundPlayer sound;
  sound.play(session.view());

  FrameClock clock(screenshot && !o.wallClock);
  // Where the screenshot's --after counts from: the start, or the frame that first
  // shows one of the --after-shown widgets (unknown until then).
  std::optional<double> countFrom;
  if (o.afterShown.empty()) countFrom = 0;
  // Focus under a virtual display without a window manager means nothing, so
  // screenshots never pause; otherwise only a change of focus counts.
  bool focused = window.focused();
  while (window.pollEvents() && !session.quitRequested() && !stopAsked()) {
    if (!screenshot && window.focused() != focused) {
      focused = !focused;
      session.setPaused(!focused);
    }
    const int width = window.width(), height = window.height();
    const CanvasLayout layout = CanvasLayout::fit(width, height);
    const int64_t now = clock.next();
    session.frame(now, window.take(layout));
    const View& view = session.view();
    sound.play(view);
    renderer.draw(view, width, height);
    if (o.checkGl) {
      const std::string errors = duelrun::render::glErrors();
      if (!errors.empty()) {
        std::cerr << "duelrun: GL error after the frame at " << view.clock << " s: " << errors << "\n";
        return 1;
      }
    }
    if (screenshot && !countFrom)
      for (const WidgetView& w : view.widgets)
        if (std::find(o.afterShown.begin(), o.afterShown.end(), w.name) != o.afterShown.end()) {
          countFrom = view.clock;
          std::cerr << "duelrun: " << w.name << " shows at " << view.clock << " s\n";
          break;
        }
    if (screenshot && countFrom && view.clock >= *countFrom + *o.after) {
      // The picture is read before the frame is shown: once GL swaps, the buffer it
      // drew into holds nothing defined.
      if (!writePng(o.screenshot, width, height, renderer.readPixels(width, height))) {
        std::cerr << "duelrun: cannot write the screenshot " << o.screenshot << "\n";
        return 1;
      }
      std::cerr << "duelrun: wrote " << o.screenshot << " at " << view.clock << " s\n";
      return 0;
    }
    window.swap();
    clock.pace();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    std::cerr << "duelrun: " << e.what() << "\n";
    return 2;
  }
  if (options.help) {
    std::cout << usageText();
    return 0;
  }
  if (options.version) {
    std::cout << "duelrun " << DUELRUN_VERSION << "\n";
    return 0;
  }
  try {
    return run(options);
  } catch (const duelrun::render::FontError& e) {
    std::cerr << "duelrun: " << e.what() << "\n";
    return 1;
  } catch (const WindowError& e) {
    std::cerr << "duelrun: " << e.what() << "\n";
    return 1;
  } catch (const duelrun::render::RenderError& e) {
    std::cerr << "duelrun: " << e.what() << "\n";
    return 1;
  } catch (const SessionError& e) {
    std::cerr << "duelrun: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "duelrun: " << e.what() << "\n";
    return 1;
  }
}
