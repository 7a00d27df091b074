// Frames per second of the race as the window draws it at 540 x 960: the world with both
// runners' figures, the effects, the labels and the interface, presented to the display,
// through the OpenGL ES 3 renderer on Mesa's llvmpipe. Two phones race in this process
// through services that the first one hosts; the frames of the first phone's race are
// recorded, then the renderer draws the same frames as fast as it can. Pinned as the
// figures are kept: LP_NUM_THREADS=4 taskset -c 0-3 xvfb-run -a window_bench.
// Figures go to stdout, progress to stderr.
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/game_session.h"
#include "desktop/game_window.h"
#include "desktop/png_file.h"
#include "desktop/window_services.h"
#include "duelrun_version.h"
#include "render/font.h"
#include "render/renderer.h"

namespace {

using namespace duelrun::desktop;
using namespace duelrun::view;
using duelrun::render::FontFace;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 540, kHeight = 960;
constexpr int kRaceScene = 3;
constexpr int64_t kFrameMicros = 1'000'000 / 60;

struct Settings {
  int frames = 600;            // drawn by each renderer
  double recordSeconds = 6;    // of the race, recorded after the start
  double settleSeconds = 5;    // into the race before recording: the countdown is over
  std::string shot;            // a PNG of the middle frame, for a look
};

const char* kUsage =
    "usage: window_bench [options]\n"
    "  --help           this text\n"
    "  --version        the program's version\n"
    "  --frames N       frames drawn (default 600)\n"
    "  --record S       seconds of the race recorded and replayed (default 6)\n"
    "  --shot FILE      also write the picture of the middle frame\n"
    "Needs a display: LP_NUM_THREADS=4 taskset -c 0-3 xvfb-run -a window_bench\n";

// The same race drawn by the window's earlier renderer (Irrlicht 1.8, fixed-function
// OpenGL 1.x on llvmpipe), measured by this program under the same pinning on the
// machine the renderer was written on: the figure the renderer keeps to.
constexpr double kBaselineFps = 296.7;
constexpr const char* kBaseline = "Irrlicht OpenGL 1.x on llvmpipe, taskset -c 0-3, LP_NUM_THREADS=4";

bool tcpPortFree(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// The back-end's port and the two after it (room, chat), all free.
int freePortTriple() {
  for (int p = 30000 + static_cast<int>(getpid() % 3000) * 3; p < 65000; p += 3)
    if (tcpPortFree(p) && tcpPortFree(p + 1) && tcpPortFree(p + 2)) return p;
  throw std::runtime_error("no three free ports in a row");
}

std::string writeScript(const fs::path& path, const std::string& name, double quickMatchAt) {
  std::ofstream(path) << "at scene 0\n0.5 button MC/TTS\nat scene 1\n1.0 type BasicsFunctions.UserinputedName " << name
                      << "\n1.2 button MC/InputNamePanel/Frame/Confirm\n2.0 button MultiplayerUI.PP_AcceptBtn\n"
                      << quickMatchAt << " button MultiplayerUI.Quickmatch_btn\n"
                      // Boosts during the race, so the speed lines and the boost's puffs are drawn too.
                      << "at scene 3\n6 space\n7.5 space\n9 space\n10.5 space\n";
  return path.string();
}

// Two phones race on the wall clock; the first one's views from `settle` seconds after
// its race opens, for `seconds`.
std::vector<View> recordRace(const Settings& settings, const fs::path& dir) {
  const int port = freePortTriple();
  auto phone = [&](const char* profile, const char* name, double quickMatchAt) {
    SessionSettings s;
    s.dataDir = (dir / "phones" / profile).string();
    s.scriptPath = writeScript(dir / (std::string(profile) + ".txt"), name, quickMatchAt);
    return s;
  };
  auto services = [&] { return openWindowServices(ServiceSettings{"", port, (dir / "service").string()}); };
  std::vector<View> views;
  auto host = std::make_unique<GameSession>(phone("host", "BenchOne", 3.0), services());
  auto guest = std::make_unique<GameSession>(phone("guest", "BenchTwo", 3.2), services());
  const Clock::time_point start = Clock::now();
  double raceOpened = -1;
  const size_t wanted = static_cast<size_t>(settings.recordSeconds * 60);
  for (int64_t k = 0; views.size() < wanted; ++k) {
    const auto due = start + std::chrono::microseconds(k * kFrameMicros);
    std::this_thread::sleep_until(due);
    const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    host->frame(now, {});
    guest->frame(now, {});
    const View& v = host->view();
    const double seconds = static_cast<double>(now) / 1e6;
    if (raceOpened < 0 && v.scene == kRaceScene && v.figures.size() == 2) {
      raceOpened = seconds;
      std::cerr << "window_bench: the race opened after " << seconds << " s\n";
    }
    if (raceOpened >= 0 && seconds >= raceOpened + settings.settleSeconds) {
      // A race can end sooner than asked: the frames until its finish are kept.
      const bool finished = v.scene != kRaceScene || std::any_of(v.widgets.begin(), v.widgets.end(), [](const WidgetView& w) {
                              return w.name == "Game_Finished_Panel";
                            });
      if (finished) break;
      views.push_back(v);
    }
    if (raceOpened < 0 && seconds > 90) throw std::runtime_error("no race within 90 s");
  }
  guest.reset();
  host.reset();
  if (views.size() < 60) throw std::runtime_error("the race ended before a second of it was recorded");
  return views;
}

// CPU seconds of this thread: what a frame costs the drawing thread, however
// busy the machine's other cores are.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Figures {
  double seconds = 0;  // the whole frame, presenting included
  double cpu = 0;      // of the drawing thread
  double draw = 0, present = 0;
  double slowest = 0;
};

double since(Clock::time_point& t) {
  const Clock::time_point now = Clock::now();
  const double s = std::chrono::duration<double>(now - t).count();
  t = now;
  return s;
}

// Draws `frames` frames from the recorded views, in order and over again, each frame
// as the window draws it and shows it.
void draw(const std::vector<View>& views, int frames, FontFace& regular, FontFace& bold, Figures& out, std::string& driverName,
          const std::string& shot) {
  WindowSettings w;
  w.width = kWidth;
  w.height = kHeight;
  w.software = true;
  w.vsync = false;
  GameWindow window(w);
  driverName = duelrun::render::Renderer::describe();
  std::unique_ptr<duelrun::render::Renderer> renderer;
  // A first pass that is not counted fills the glyph and icon caches.
  const int warmUp = static_cast<int>(std::min<size_t>(views.size(), 60));
  for (int i = -warmUp; i < frames && window.pollEvents(); ++i) {
    const size_t at = static_cast<size_t>(i < 0 ? i + warmUp : i) % views.size();
    // Each pass over the views starts on fresh effects: their clock only goes forward.
    if (at == 0) renderer = std::make_unique<duelrun::render::Renderer>(regular, bold);
    const View& view = views[at];
    const double cpuStart = threadSeconds();
    Clock::time_point t = Clock::now();
    const Clock::time_point frameStart = t;
    renderer->draw(view, window.width(), window.height());
    const double drawn = since(t);
    if (!shot.empty() && i == -warmUp + static_cast<int>(views.size() / 2)) {
      if (!writePng(shot, window.width(), window.height(), renderer->readPixels(window.width(), window.height())))
        std::cerr << "window_bench: cannot write " << shot << "\n";
      t = Clock::now();
    }
    window.swap();
    const double present = since(t);
    const double cpu = threadSeconds() - cpuStart;
    if (i < 0) continue;
    out.cpu += cpu;
    out.draw += drawn;
    out.present += present;
    const double whole = std::chrono::duration<double>(t - frameStart).count();
    out.seconds += whole;
    out.slowest = std::max(out.slowest, whole);
  }
}

int run(const Settings& settings) {
  const fs::path dir = fs::temp_directory_path() / ("duelrun-window-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<View> views;
  try {
    views = recordRace(settings, dir);
  } catch (...) {
    fs::remove_all(dir);
    throw;
  }
  fs::remove_all(dir);
  size_t particles = 0, figures = 0;
  for (const View& v : views) {
    figures = std::max(figures, v.figures.size());
    particles = std::max(particles, v.emitters.size());
  }
  const duelrun::render::FontFiles files = duelrun::render::findFontFiles(duelrun::render::debianFontFiles());
  FontFace regular(files.regular), bold(files.bold);

  std::printf("race at %dx%d: %zu recorded frames (%zu figures, up to %zu particle effects), %d frames drawn\n", kWidth, kHeight,
              views.size(), figures, particles, settings.frames);
  Figures f;
  std::string name;
  draw(views, settings.frames, regular, bold, f, name, settings.shot);
  auto ms = [&](double s) { return s * 1000 / settings.frames; };
  std::printf("%-9s %8s %9s %7s %7s %9s %8s  %s\n", "renderer", "fps", "ms/frame", "cpu", "draw", "present", "slowest", "driver");
  std::printf("%-9s %8.1f %9.2f %7.2f %7.2f %9.2f %8.2f  %s\n", "GLES 3", settings.frames / f.seconds, ms(f.seconds), ms(f.cpu),
              ms(f.draw), ms(f.present), f.slowest * 1000, name.c_str());
  std::printf("%-9s %8.1f %9.2f  recorded: %s\n", "baseline", kBaselineFps, 1000 / kBaselineFps, kBaseline);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto number = [&](double low, const char* what) {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      char* end = nullptr;
      const char* text = argv[++i];
      const double v = std::strtod(text, &end);
      if (end == text || *end != '\0' || !(v >= low)) throw std::invalid_argument(a + " needs " + what);
      return v;
    };
    try {
      if (a == "--help" || a == "-h") {
        std::cout << kUsage;
        return 0;
      } else if (a == "--version") {
        std::cout << "window_bench " << DUELRUN_VERSION << "\n";
        return 0;
      } else if (a == "--frames") {
        settings.frames = static_cast<int>(number(1, "a number of frames, 1 or more"));
      } else if (a == "--shot") {
        if (i + 1 >= argc) throw std::invalid_argument(a + " needs a file name");
        settings.shot = argv[++i];
      } else if (a == "--record") {
        settings.recordSeconds = number(0.1, "a number of seconds, 0.1 or more");
      } else {
        throw std::invalid_argument("unknown option " + a);
      }
    } catch (const std::exception& e) {
      std::cerr << "window_bench: " << e.what() << "\n" << kUsage;
      return 2;
    }
  }
  try {
    return run(settings);
  } catch (const std::exception& e) {
    std::cerr << "window_bench: " << e.what() << "\n";
    return 1;
  }
}
