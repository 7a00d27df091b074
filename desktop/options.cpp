// The command line of the duelrun window: what to open, where the phone keeps its
// data, and the screenshot mode that tests use.
#include "desktop/options.h"

#include "protocol/host_port.h"
#include "protocol/number_text.h"

namespace duelrun::desktop {

namespace {

// Writes `out` only when the text parses, so a failed parse leaves the old value. Ranges are the
// callers' business: they test `out` after a successful parse, and throw if it does not fit.
template <class T>
bool parseNumber(const std::string& text, T& out) {
  const auto value = parse_number<T>(text);
  if (value) out = *value;
  return value.has_value();
}

}  // namespace

// The defaults and limits named here are plain text, not read from Options or the checks in
// parseOptions, so a change there has to be repeated here.
std::string usageText() {
  return "usage: duelrun [options]\n"
         "  --help                 this text\n"
         "  --version              the program's version\n"
         "  --screenshot FILE      write a PNG of the window after --after seconds, then exit\n"
         "  --after SECONDS        seconds of the frame clock before the screenshot (> 0)\n"
         "  --after-shown NAME     count --after from the first frame that shows the widget NAME\n"
         "                         (given more than once: whichever of them shows first)\n"
         "  --script FILE          scripted input, as duelrun-sim takes it\n"
         "  --data DIR             keep everything (phones/NAME, service) in DIR instead of\n"
         "                         $XDG_DATA_HOME/duelrun (~/.local/share/duelrun)\n"
         "  --profile NAME         a phone of its own (letters, digits, - and _)\n"
         "  --server HOST[:PORT]   use the duelrun-server there (never host the services here)\n"
         "  --backend-port P       the back-end's port to find or host (default 17840; 0: host on a free one)\n"
         "  --scene N              open scene N (build index) instead of the starting scene\n"
         "  --seed N               seed of the game's random generator (default 1)\n"
         "  --size WxH             window size in pixels (default 540x960)\n"
         "  --opengl               draw with the display's OpenGL ES 3 (the default)\n"
         "  --software             draw with OpenGL ES 3 on Mesa's software rasteriser (llvmpipe)\n"
         "  --wall-clock           screenshots keep to wall time, as when racing another window\n"
         "  --check-gl             stop with status 1 at the first frame after which GL reports an error\n"
         "With no --server, the first window serves the back-end on 127.0.0.1 for the next ones.\n"
         "Mouse: the finger. Arrow keys: swipes. Space: boost. Escape: pause.\n";
}

// Reads the arguments once from left to right, then checks the rules that span several options, so
// their order on the command line does not matter. A repeated option replaces its earlier value,
// except --after-shown, which collects names, and the renderer pair. The first problem found
// throws UsageError.
Options parseOptions(const std::vector<std::string>& args) {
  Options o;
  std::optional<std::string> server;  // HOST[:PORT]; read once --backend-port, its default port, is known
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    // Moves `i` onto the value, so the loop's own ++i then reaches the next option: with
    // {"--seed", "7"}, i goes from 0 to 1 here and to 2 in the loop. Call it once per option,
    // since a second call would consume another argument. The next argument is taken as it is,
    // even if it starts with a dash.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
      return args[++i];
    };
    // Returns the exception instead of throwing it, so each `throw` stays visible where it
    // happens.
    auto bad = [&](const std::string& why) { return UsageError("option " + name + ": " + why); };
    if (name == "--help" || name == "-h") {
      // Parsing continues after this, so a wrong option elsewhere on the line still throws and the
      // help is not shown.
      o.help = true;
    } else if (name == "--version") {
      o.version = true;
    } else if (name == "--opengl" || name == "--software") {
      const Renderer asked = name == "--opengl" ? Renderer::OpenGL : Renderer::Software;
      // Automatic means that neither option was seen yet. Giving the same one twice is accepted;
      // only the opposite choice is refused.
      if (o.renderer != Renderer::Automatic && o.renderer != asked) throw UsageError("options --opengl and --software exclude each other");
      o.renderer = asked;
    } else if (name == "--wall-clock") {
      o.wallClock = true;
    } else if (name == "--check-gl") {
      o.checkGl = true;
    } else if (name == "--screenshot") {
      o.screenshot = value();
      if (o.screenshot.empty()) throw bad("needs a file name");
    } else if (name == "--after") {
      double s = 0;
      if (!parseNumber(value(), s) || s <= 0) throw bad("needs a number of seconds above 0");
      o.after = s;
    } else if (name == "--after-shown") {
      o.afterShown.push_back(value());
      if (o.afterShown.back().empty()) throw bad("needs a widget name");
    } else if (name == "--script") {
      // An empty value is accepted; GameSession then runs without a script.
      o.script = value();
    } else if (name == "--data") {
      o.data = value();
      if (o.data.empty()) throw bad("needs a directory");
    } else if (name == "--profile") {
      o.profile = value();
      // `ok` can only turn from true to false, so one bad character settles it. The name becomes a
      // directory under phones/, and the allowed set has no slash or dot: "../x" fails at its
      // first character.
      bool ok = !o.profile.empty() && o.profile.size() <= 64;
      for (char c : o.profile)
        ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
      if (!ok) throw bad("a name of letters, digits, - and _ (up to 64)");
    } else if (name == "--server") {
      server = value();
    } else if (name == "--backend-port") {
      if (!parseNumber(value(), o.backendPort) || o.backendPort < 0 || o.backendPort > 65535)
        throw bad("needs a port from 0 to 65535");
    } else if (name == "--scene") {
      if (!parseNumber(value(), o.scene) || o.scene < 0) throw bad("needs a build index (0 or more)");
    } else if (name == "--seed") {
      if (!parseNumber(value(), o.seed)) throw bad("needs a whole number");
    } else if (name == "--size") {
      const std::string& v = value();
      const size_t x = v.find('x');
      // "540x960" splits at index 3 into "540" and "960". The missing x has to be tested first:
      // the later operands are skipped then, and npos + 1 would wrap round to 0. The size limits
      // are compared only once both numbers have parsed.
      if (x == std::string::npos || !parseNumber(v.substr(0, x), o.width) || !parseNumber(v.substr(x + 1), o.height) ||
          o.width < 90 || o.height < 160 || o.width > 8192 || o.height > 8192)
        throw bad("needs WIDTHxHEIGHT in pixels, from 90x160 to 8192x8192");
    } else {
      throw UsageError("unknown option " + name + " (see --help)");
    }
  }
  if (server) {
    // Waiting until here lets a --backend-port that follows --server still supply the default
    // port. The port that comes back replaces o.backendPort, so later code reads one field in
    // either case.
    const auto where = read_host_port(*server, AddressUse::Connect, o.backendPort);
    if (!where.address) throw UsageError("option --server: " + where.error);
    o.server = where.address->host;
    o.backendPort = where.address->port;
  }
  if (!o.screenshot.empty() && !o.after) throw UsageError("option --screenshot needs --after SECONDS");
  if (o.after && o.screenshot.empty()) throw UsageError("option --after needs --screenshot FILE");
  // The two checks above have made --after and --screenshot imply each other, so testing --after
  // alone covers both.
  if (!o.afterShown.empty() && !o.after) throw UsageError("option --after-shown needs --screenshot FILE and --after SECONDS");
  return o;
}

}  // namespace duelrun::desktop
