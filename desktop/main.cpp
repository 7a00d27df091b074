// duelrun: the game in a phone-shaped window. Finds or hosts the services, opens the
// App's scene, feeds it the mouse and keys each frame, draws its view and plays its sounds.
#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include <signal.h>

#include <irrlicht.h>

#include "desktop/data_location.h"
#include "desktop/font_face.h"
#include "desktop/frame_capture.h"
#include "desktop/game_session.h"
#include "desktop/window_services.h"
#include "desktop/options.h"
#include "desktop/scene_renderer.h"
#include "desktop/sound_player.h"
#include "desktop/text_painter.h"
#include "desktop/widget_renderer.h"
#include "desktop/window_device.h"
#include "desktop/window_events.h"
#include "duelrun_version.h"
#include "view/canvas_layout.h"
#include "view/effects.h"

namespace {

using namespace duelrun::desktop;
using namespace duelrun::view;

constexpr int kFps = 60;

Device openGameWindow(const Options& o, bool opengl, WindowEvents* events) {
  WindowSettings s;
  s.width = o.width;
  s.height = o.height;
  s.opengl = opengl;
  s.vsync = o.screenshot.empty();
  s.events = events;
  return openWindow(s);
}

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
  const FontFiles fontFiles = findFontFiles(debianFontFiles());
  FontFace regularFace(fontFiles.regular);
  FontFace boldFace(fontFiles.bold);
  bool opengl = false;
  if (o.renderer != Renderer::Software) {
    opengl = displayOffersOpenGL(o.width, o.height);
    if (!opengl && o.renderer == Renderer::OpenGL) {
      std::cerr << "duelrun: this display offers no OpenGL (try --software)\n";
      return 1;
    }
  }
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
  WindowEvents events;
  Device device = openGameWindow(o, opengl, &events);
  if (!device && opengl && o.renderer == Renderer::Automatic) {
    std::cerr << "duelrun: OpenGL failed; drawing with the software renderer\n";
    device = openGameWindow(o, false, &events);
  }
  if (!device) {
    std::cerr << "duelrun: cannot open a window (is there a display? try xvfb-run)\n";
    return 1;
  }
  device->setWindowCaption(L"duelrun");
  device->setResizable(true);
  irr::video::IVideoDriver* driver = device->getVideoDriver();
  std::string driverName;
  for (const wchar_t* c = driver->getName(); c && *c; ++c) driverName += wideToUtf8(*c);
  std::cerr << "duelrun: drawing with " << driverName << "\n";

  TextPainter text(driver, regularFace, boldFace);
  SceneRenderer scene(driver);
  Effects effects;
  WidgetRenderer widgets(driver, text);
  SoundPlayer sound;
  sound.play(session.view());

  FrameClock clock(screenshot && !o.wallClock);
  // Where the screenshot's --after counts from: the start, or the frame that first
  // shows one of the --after-shown widgets (unknown until then).
  std::optional<double> countFrom;
  if (o.afterShown.empty()) countFrom = 0;
  // Focus under a virtual display without a window manager means nothing, so
  // screenshots never pause; otherwise only a change of focus counts.
  bool focused = device->isWindowFocused();
  while (device->run() && !session.quitRequested() && !stopAsked()) {
    if (!screenshot && device->isWindowFocused() != focused) {
      focused = !focused;
      session.setPaused(!focused);
    }
    const irr::core::dimension2d<irr::u32> size = driver->getScreenSize();
    const CanvasLayout layout = CanvasLayout::fit(static_cast<int>(size.Width), static_cast<int>(size.Height));
    const int64_t now = clock.next();
    session.frame(now, events.take(layout));
    const View& view = session.view();
    sound.play(view);

    driver->beginScene(true, true, irr::video::SColor(255, 18, 18, 22));
    const EffectFrame& shown = effects.update(view);
    scene.draw(view, layout, shown);
    scene.drawLabels(view, layout, text, shown);
    widgets.draw(view, layout);
    // The picture is read before the frame is shown: once OpenGL swaps, the buffer it
    // drew into holds nothing defined.
    if (screenshot && !countFrom)
      for (const WidgetView& w : view.widgets)
        if (std::find(o.afterShown.begin(), o.afterShown.end(), w.name) != o.afterShown.end()) {
          countFrom = view.clock;
          std::cerr << "duelrun: " << w.name << " shows at " << view.clock << " s\n";
          break;
        }
    const bool shoot = screenshot && countFrom && view.clock >= *countFrom + *o.after;
    irr::video::IImage* image = shoot ? captureFrame(driver) : nullptr;
    driver->endScene();

    if (shoot) {
      const bool written = image && driver->writeImageToFile(image, o.screenshot.c_str());
      if (image) image->drop();
      if (!written) {
        std::cerr << "duelrun: cannot write the screenshot " << o.screenshot << "\n";
        return 1;
      }
      std::cerr << "duelrun: wrote " << o.screenshot << " at " << view.clock << " s\n";
      return 0;
    }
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
  } catch (const FontError& e) {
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
