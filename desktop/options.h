// The command line of the duelrun window: what to open, where the phone keeps its
// data, and the screenshot mode that tests use.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace duelrun::desktop {

// A bad command line; the message names the option. The program exits with status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the window's OpenGL ES 3 comes from: the display's driver, or Mesa's software
// rasteriser (llvmpipe) whatever the display has.
enum class Renderer { Automatic, OpenGL, Software };

struct Options {
  bool help = false;
  bool version = false;
  std::string screenshot;       // PNG to write, then exit
  std::optional<double> after;  // seconds of the frame clock before the screenshot
  // Widget names: --after counts from the first frame that shows any of them.
  std::vector<std::string> afterShown;
  std::string script;
  std::string data;     // empty: the user's data directory
  std::string profile;  // empty: the default phone
  std::string server;       // HOST of a remote duelrun-server; empty: find or host one here
  int backendPort = 17840;  // the back-end's port (also the port of --server without one); 0: a free one
  int scene = -1;           // -1: the game's starting scene
  uint64_t seed = 1;
  int width = 540, height = 960;  // window size in pixels
  Renderer renderer = Renderer::Automatic;
  bool wallClock = false;         // screenshots keep to wall time (a race against another window)
  bool checkGl = false;           // every frame asks GL for errors; the first one ends the window
};

Options parseOptions(const std::vector<std::string>& args);
std::string usageText();

}  // namespace duelrun::desktop
