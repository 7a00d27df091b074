// Real screenshots of the duelrun window under a virtual display, read back and
// checked for what must be there: the boot screen, the hub after touch to start and
// naming, the endless run with the runner on its lane and its stamina bar above the banner,
// the quick-match wait with its finding text alone, the reward panel, a lane change
// that shows, a slide that lowers the runner, the hub's Exit closing the window, text
// wrapped inside its box and a curly apostrophe drawn, a fruit's pop and a hit's flash,
// a sky without steps, the ranking's rows from the top of its list, two windows racing
// and their result panels, OpenGL ES where the display offers it, a display without it,
// and frames that leave no GL error. No pixel-exact baselines. Screenshots pin Mesa's
// software rasteriser (--software) unless they test the choice.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;

bool haveXvfb() { return std::system("command -v xvfb-run > /dev/null 2>&1") == 0; }

// One run of the window in a fresh data directory; the exit status.
class WindowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("duelrun-window-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
  }
  // DUELRUN_KEEP_SCREENSHOTS=1 leaves each run's pictures and logs in /tmp for a look.
  void TearDown() override {
    if (!std::getenv("DUELRUN_KEEP_SCREENSHOTS")) fs::remove_all(dir_);
  }

  // The window with `args`, on the software renderer unless `renderer` names another
  // choice ("" lets the window choose); `server` adds Xvfb options.
  int run(const std::string& args, bool display = true, const std::string& renderer = "--software",
          const std::string& server = "", const std::string& environment = "") {
    // Leak reports from the X and sound libraries are not ours to fix.
    std::string command = "SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " + environment + " ";
    if (display) command += "xvfb-run -a -s '-screen 0 1024x1024x24 " + server + "' ";
    // The window's own status goes to a file: xvfb-run's cleanup can fail after it.
    const fs::path statusFile = dir_ / "status.txt";
    fs::remove(statusFile);
    command += "sh -c \"" + std::string(DUELRUN_WINDOW) + " " + renderer + " --data " + (dir_ / "data").string() +
               " --backend-port 0 " + args + " > /dev/null 2> " + (dir_ / "stderr.txt").string() + "; echo \\$? > " +
               statusFile.string() + "\"";
    const int status = std::system(command.c_str());
    int own = -1;
    if (std::ifstream in(statusFile); in >> own) return own;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string stderrText() const {
    std::ifstream in(dir_ / "stderr.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path file(const std::string& name) const { return dir_ / name; }
  // A script file of `text`; its path.
  std::string writeScript(const std::string& name, const std::string& text) const {
    std::ofstream(file(name)) << text;
    return file(name).string();
  }

  fs::path dir_;
};

// A colour as the pictures hold it: 0xAARRGGBB.
struct Colour {
  uint32_t color = 0;
  Colour() = default;
  Colour(uint32_t a, uint32_t r, uint32_t g, uint32_t b) : color(a << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF)) {}
  uint32_t getRed() const { return color >> 16 & 0xFF; }
  uint32_t getGreen() const { return color >> 8 & 0xFF; }
  uint32_t getBlue() const { return color & 0xFF; }
};

// A PNG read back with stb_image.
class Picture {
 public:
  explicit Picture(const fs::path& png) {
    int channels = 0;
    pixels_ = stbi_load(png.string().c_str(), &width_, &height_, &channels, 4);
  }
  ~Picture() {
    if (pixels_) stbi_image_free(pixels_);
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  bool loaded() const { return pixels_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  Colour at(int x, int y) const {
    const unsigned char* p = pixels_ + (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 4;
    return Colour(p[3], p[0], p[1], p[2]);
  }

  // The mean colour of a box given in fractions of the picture.
  Colour mean(float x0, float y0, float x1, float y1) const {
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = static_cast<int>(y0 * height()); y < static_cast<int>(y1 * height()); ++y)
      for (int x = static_cast<int>(x0 * width()); x < static_cast<int>(x1 * width()); ++x, ++n) {
        const Colour c = at(x, y);
        r += c.getRed();
        g += c.getGreen();
        b += c.getBlue();
      }
    n = n ? n : 1;
    return Colour(255, static_cast<uint32_t>(r / n), static_cast<uint32_t>(g / n), static_cast<uint32_t>(b / n));
  }
  size_t distinctColours() const {
    std::set<uint32_t> seen;
    for (int y = 0; y < height(); y += 3)
      for (int x = 0; x < width(); x += 3) seen.insert(at(x, y).color & 0xFFFFFF);
    return seen.size();
  }
  // Pixels of a box (fractions of the picture) that `match` picks, and their mean x
  // as a fraction of the width (< 0 if none).
  template <class Match>
  int count(Match match, float* meanX = nullptr, float x0 = 0, float y0 = 0, float x1 = 1, float y1 = 1) const {
    double sum = 0;
    int n = 0;
    for (int y = static_cast<int>(y0 * height()); y < static_cast<int>(y1 * height()); ++y)
      for (int x = static_cast<int>(x0 * width()); x < static_cast<int>(x1 * width()); ++x) {
        const Colour c = at(x, y);
        if (match(static_cast<int>(c.getRed()), static_cast<int>(c.getGreen()), static_cast<int>(c.getBlue()))) {
          sum += x;
          ++n;
        }
      }
    if (meanX) *meanX = n ? static_cast<float>(sum / n / width()) : -1;
    return n;
  }
  // Boxes of ink (pixels far from `background`) in a box given in fractions of the
  // picture, in picture pixels, inclusive: one per run of inked columns, left to
  // right, or with `rows`, one per run of inked rows, top to bottom.
  struct Ink {
    int x0, y0, x1, y1;
    int height() const { return y1 - y0 + 1; }
  };
  std::vector<Ink> ink(float fx0, float fy0, float fx1, float fy1, Colour background, bool rows = false) const;

  // Mean x (as a fraction of the width) of the runner's orange pixels; < 0 if none.
  float runnerX(int* n) const {
    float x = -1;
    *n = count([](int r, int g, int b) { return r > 120 && r > g + 50 && g > b + 20; }, &x);
    return x;
  }

 private:
  unsigned char* pixels_ = nullptr;
  int width_ = 0, height_ = 0;
};

int difference(Colour a, Colour b) {
  return std::abs(static_cast<int>(a.getRed()) - static_cast<int>(b.getRed())) +
         std::abs(static_cast<int>(a.getGreen()) - static_cast<int>(b.getGreen())) +
         std::abs(static_cast<int>(a.getBlue()) - static_cast<int>(b.getBlue()));
}

std::vector<Picture::Ink> Picture::ink(float fx0, float fy0, float fx1, float fy1, Colour background,
                                       bool rows) const {
  const int x0 = static_cast<int>(fx0 * width()), x1 = static_cast<int>(fx1 * width());
  const int y0 = static_cast<int>(fy0 * height()), y1 = static_cast<int>(fy1 * height());
  // Well inside a glyph's antialiased edge.
  auto inked = [&](int x, int y) { return difference(at(x, y), background) > 150; };
  std::vector<Ink> out;
  bool open = false;
  const int outerEnd = rows ? y1 : x1, innerStart = rows ? x0 : y0, innerEnd = rows ? x1 : y1;
  for (int o = rows ? y0 : x0; o < outerEnd; ++o) {
    int first = -1, last = -1;
    for (int i = innerStart; i < innerEnd; ++i)
      if (rows ? inked(i, o) : inked(o, i)) {
        if (first < 0) first = i;
        last = i;
      }
    if (first < 0) {
      open = false;
      continue;
    }
    if (!open) out.push_back(rows ? Ink{first, o, last, o} : Ink{o, first, o, last});
    open = true;
    Ink& k = out.back();
    if (rows) {
      k.y1 = o;
      k.x0 = std::min(k.x0, first);
      k.x1 = std::max(k.x1, last);
    } else {
      k.x1 = o;
      k.y0 = std::min(k.y0, first);
      k.y1 = std::max(k.y1, last);
    }
  }
  return out;
}

// The yellow of the interface's buttons and of the logo.
bool yellow(int r, int g, int b) { return r > 200 && g > 140 && g < 215 && b < 90; }
bool blueSky(int r, int, int b) { return b > r + 40 && b > 180; }
bool dark(Colour c) { return c.getRed() + c.getGreen() + c.getBlue() < 240; }

// Touch to start, a name for the new account, the privacy consent, then the Endless
// button, as a player would press them.
constexpr const char* kToTheRun =
    "at scene 0\n0.5 button MC/TTS\n"
    "at scene 1\n1.0 type BasicsFunctions.UserinputedName Tester1\n1.2 button MC/InputNamePanel/Frame/Confirm\n"
    "2.0 button MultiplayerUI.PP_AcceptBtn\n";

void expectBootScreen(const Picture& p) {
  ASSERT_TRUE(p.loaded());
  EXPECT_GT(p.distinctColours(), 20u);  // not blank
  EXPECT_GT(p.count(blueSky), p.width() * p.height() / 2) << "the sky fills the screen";
  EXPECT_GT(p.count(yellow, nullptr, 0.2f, 0.28f, 0.8f, 0.4f), 1000) << "the logo";
  EXPECT_LT(p.count(yellow, nullptr, 0, 0.4f, 1, 1), 50) << "no hub buttons yet";
  EXPECT_GT(p.count([](int r, int g, int b) { return r > 240 && g > 240 && b > 240; }, nullptr, 0.3f, 0.47f, 0.7f, 0.53f), 100)
      << "Touch to Start";
}

TEST_F(WindowRun, BootScreenShowsTheLogoOverTheSky) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  ASSERT_EQ(run("--screenshot " + file("boot.png").string() + " --after 1"), 0) << stderrText();
  expectBootScreen(Picture(file("boot.png")));
}

// The sky fades from blue at the top to the pale haze at the foot without a visible
// step: down a column clear of the logo, each row a little paler than the one above.
TEST_F(WindowRun, SkyFadesWithoutSteps) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  ASSERT_EQ(run("--screenshot " + file("boot.png").string() + " --after 1"), 0) << stderrText();
  const Picture p(file("boot.png"));
  ASSERT_TRUE(p.loaded());
  const int x = p.width() / 20;
  const Colour top = p.at(x, 0), foot = p.at(x, p.height() - 1);
  EXPECT_GT(top.getBlue(), top.getRed() + 100) << "blue at the top";
  EXPECT_GT(foot.getRed(), top.getRed() + 80) << "pale at the foot";
  int worst = 0, darker = 0;
  for (int y = 1; y < p.height(); ++y) {
    const Colour a = p.at(x, y - 1), b = p.at(x, y);
    worst = std::max(worst, difference(a, b));
    darker += b.getRed() < a.getRed();
  }
  EXPECT_LE(worst, 6) << "no step between two rows";
  EXPECT_EQ(darker, 0) << "paler all the way down";
}

// With no flag the window draws with OpenGL ES where the display offers it (Mesa's
// software GL under Xvfb does), and its screenshot shows the frame, not the empty front buffer.
TEST_F(WindowRun, OpenGLWhereTheDisplayOffersIt) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  ASSERT_EQ(run("--screenshot " + file("boot.png").string() + " --after 1", true, ""), 0) << stderrText();
  EXPECT_NE(stderrText().find("drawing with OpenGL"), std::string::npos) << stderrText();
  expectBootScreen(Picture(file("boot.png")));
}

// A display without GLX: --software draws with Mesa's llvmpipe through EGL; a display
// that offers no OpenGL ES at all (no GLX, no EGL driver) makes the window say so and exit
// non-zero without a picture.
TEST_F(WindowRun, WithoutOpenGLTheSoftwareRendererDraws) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  ASSERT_EQ(run("--screenshot " + file("boot.png").string() + " --after 1", true, "--software", "-extension GLX"), 0)
      << stderrText();
  EXPECT_NE(stderrText().find("llvmpipe"), std::string::npos) << stderrText();
  expectBootScreen(Picture(file("boot.png")));
  EXPECT_EQ(run("--screenshot " + file("never.png").string() + " --after 1", true, "", "-extension GLX",
                "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent"),
            1);
  EXPECT_NE(stderrText().find("offers no OpenGL ES 3"), std::string::npos) << stderrText();
  EXPECT_FALSE(fs::exists(file("never.png")));
}

// GL reports no error after any frame: the boot screen, the name editor, the hub, its
// characters panel with the turning figures, and an endless run with its boost, jumps,
// lane changes, fruit and hit, up to the reward panel.
TEST_F(WindowRun, NoFrameLeavesAGlError) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  std::ofstream(file("frames.txt")) << kToTheRun << "2.3 button MultiplayerUI.Character_selection_btn\n"
                                    << "2.8 button MC/MMCharacterSelectionPanel/Right\n3.3 button MC/MMCharacterSelectionPanel/Close\n"
                                    << "3.8 button MultiplayerUI.Endless_btn\nat scene 2\n0.8 space\n1.5 swipe up\n2.2 swipe left\n";
  ASSERT_EQ(run("--check-gl --seed 1 --script " + file("frames.txt").string() + " --screenshot " + file("last.png").string() +
                " --after 14"),
            0)
      << stderrText();
  EXPECT_EQ(stderrText().find("GL error"), std::string::npos) << stderrText();
  EXPECT_TRUE(fs::exists(file("last.png")));
}

TEST_F(WindowRun, HubAfterTouchToStartAndNaming) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  std::ofstream(file("hub.txt")) << kToTheRun;
  ASSERT_EQ(run("--script " + file("hub.txt").string() + " --screenshot " + file("hub.png").string() + " --after 5"), 0)
      << stderrText();
  Picture p(file("hub.png"));
  ASSERT_TRUE(p.loaded());
  // The Endless button and the Settings button, bright: no name editor or consent dims them.
  EXPECT_GT(p.count(yellow, nullptr, 0.2f, 0.385f, 0.35f, 0.41f), 500) << "Endless";
  EXPECT_GT(p.count(yellow, nullptr, 0.04f, 0.85f, 0.12f, 0.89f), 100) << "Settings";
  EXPECT_TRUE(dark(p.mean(0.1f, 0.93f, 0.9f, 0.98f))) << "the ad banner at the foot";
  EXPECT_GT(p.count(blueSky, nullptr, 0, 0.3f, 1, 0.36f), 1000) << "the sky between the buttons";
}

// An open dialog is opaque and the hub behind it dimmed: where the hub has buttons
// under the dialog, the dialog shows its own plain face, and the hub around it reads
// darker than without the dialog.
TEST_F(WindowRun, OpenDialogsHideTheHubBehindThem) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  struct Box {
    float x0, y0, x1, y1;
  };
  struct Case {
    const char* button;
    Box face;     // inside the dialog, clear of its own widgets, over hub buttons
    Box outside;  // hub buttons beside or below the dialog
  };
  const Case cases[] = {
      {"MultiplayerUI.Profile_btn", {0.06f, 0.735f, 0.28f, 0.79f}, {0, 0.68f, 0.035f, 0.88f}},
      {"MultiplayerUI.Exit_btn", {0.15f, 0.44f, 0.85f, 0.54f}, {0.02f, 0.68f, 0.98f, 0.88f}},
  };
  // Each from a new account, so each meets the name editor first.
  auto shot = [&](const std::string& name, const std::string& extra) {
    fs::remove_all(file("data"));
    fs::create_directories(file("data"));
    std::ofstream(file(name + ".txt")) << kToTheRun << extra;
    EXPECT_EQ(run("--script " + file(name + ".txt").string() + " --screenshot " + file(name + ".png").string() + " --after 4"),
              0)
        << stderrText();
  };
  auto brightness = [](Colour c) { return static_cast<int>(c.getRed() + c.getGreen() + c.getBlue()); };
  shot("hub", "");
  const Picture hub(file("hub.png"));
  ASSERT_TRUE(hub.loaded());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    const std::string name = std::string(c.button).substr(14);
    shot(name, "2.5 button " + std::string(c.button) + "\n");
    const Picture p(file(name + ".png"));
    ASSERT_TRUE(p.loaded());
    const Box& f = c.face;
    ASSERT_GT(hub.count(yellow, nullptr, f.x0, f.y0, f.x1, f.y1), 300) << "hub buttons under the dialog's face";
    EXPECT_EQ(p.count(yellow, nullptr, f.x0, f.y0, f.x1, f.y1), 0) << "a hub button shows through";
    const Colour face = p.mean(f.x0, f.y0, f.x1, f.y1);
    EXPECT_EQ(p.count([&](int r, int g, int b) { return difference(Colour(255, r, g, b), face) > 8; }, nullptr, f.x0,
                      f.y0, f.x1, f.y1),
              0)
        << "the dialog's face is plain";
    const Box& o = c.outside;
    EXPECT_LT(brightness(p.mean(o.x0, o.y0, o.x1, o.y1)) * 10, brightness(hub.mean(o.x0, o.y0, o.x1, o.y1)) * 6)
        << "the hub around the dialog is dimmed";
  }
}

// The global rank with one ranked player: its row starts the list at the top, crowns
// and all, and the list below it is empty.
TEST_F(WindowRun, RankingListStartsAtTheTop) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  std::ofstream(file("rank.txt")) << kToTheRun << "2.5 button MultiplayerUI.Globalrank_btn\n";
  ASSERT_EQ(run("--script " + file("rank.txt").string() + " --screenshot " + file("rank.png").string() + " --after 4"), 0)
      << stderrText();
  const Picture p(file("rank.png"));
  ASSERT_TRUE(p.loaded());
  // The list spans about 0.19 to 0.79 of the height; a row is 0.057 high.
  const Colour list = p.mean(0.1f, 0.4f, 0.9f, 0.7f);
  auto off = [&](int r, int g, int b) { return difference(Colour(255, r, g, b), list) > 8; };
  EXPECT_GT(difference(p.mean(0.09f, 0.21f, 0.12f, 0.25f), list), 30) << "the row's card at the top of the list";
  auto crown = [](int r, int g, int b) { return r > 200 && g > 150 && b < 90; };
  EXPECT_GT(p.count(crown, nullptr, 0.18f, 0.2f, 0.32f, 0.26f), 100) << "the first's crowns in the row";
  EXPECT_EQ(p.count(off, nullptr, 0.1f, 0.3f, 0.9f, 0.76f), 0) << "below the row: the empty list";
}

// Each character's card on the characters panel shows that character: a picture with
// many colours, no blank white box, and unlike every other character's card (the
// locked ones as silhouettes of their own outlines).
TEST_F(WindowRun, EachCharacterCardShowsItsOwnCharacter) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  constexpr float kX0 = 0.31f, kY0 = 0.21f, kX1 = 0.69f, kY1 = 0.58f;  // the card with its name above
  std::vector<std::unique_ptr<Picture>> cards;
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE("character " + std::to_string(k + 1));
    fs::remove_all(file("data"));
    fs::create_directories(file("data"));
    const std::string name = "card" + std::to_string(k + 1);
    std::ofstream script(file(name + ".txt"));
    script << kToTheRun << "2.5 button MultiplayerUI.Character_selection_btn\n";
    for (int i = 0; i < k; ++i) script << 3.0 + 0.2 * i << " button MC/MMCharacterSelectionPanel/Right\n";
    script.close();
    ASSERT_EQ(run("--script " + file(name + ".txt").string() + " --screenshot " + file(name + ".png").string() + " --after 4.2"),
              0)
        << stderrText();
    auto p = std::make_unique<Picture>(file(name + ".png"));
    ASSERT_TRUE(p->loaded());
    const int area = static_cast<int>((kX1 - kX0) * static_cast<float>(p->width()) * (kY1 - kY0) * static_cast<float>(p->height()));
    EXPECT_LT(p->count([](int r, int g, int b) { return r > 235 && g > 235 && b > 235; }, nullptr, kX0, kY0, kX1, kY1), area / 10)
        << "a blank white card";
    std::set<uint32_t> colours;
    for (int y = static_cast<int>(kY0 * static_cast<float>(p->height())); y < static_cast<int>(kY1 * static_cast<float>(p->height())); ++y)
      for (int x = static_cast<int>(kX0 * static_cast<float>(p->width())); x < static_cast<int>(kX1 * static_cast<float>(p->width())); ++x)
        colours.insert(p->at(x, y).color & 0xF0F0F0);
    EXPECT_GT(colours.size(), 12u) << "a plain box, not a picture";
    cards.push_back(std::move(p));
  }
  for (size_t a = 0; a < cards.size(); ++a)
    for (size_t b = a + 1; b < cards.size(); ++b) {
      const Picture &pa = *cards[a], &pb = *cards[b];
      int differ = 0, n = 0;
      for (int y = static_cast<int>(kY0 * static_cast<float>(pa.height())); y < static_cast<int>(kY1 * static_cast<float>(pa.height())); ++y)
        for (int x = static_cast<int>(kX0 * static_cast<float>(pa.width())); x < static_cast<int>(kX1 * static_cast<float>(pa.width())); ++x, ++n)
          differ += difference(pa.at(x, y), pb.at(x, y)) > 60;
      // Locked cards are dark silhouettes: their outlines, names and prices still tell them apart.
      EXPECT_GT(differ, n / 60) << "characters " << a + 1 << " and " << b + 1 << " look the same";
    }
}


TEST_F(WindowRun, EndlessRunShowsTheRunnerOnItsLaneAndTheInRunInterface) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  std::ofstream(file("run.txt")) << kToTheRun << "2.5 button MultiplayerUI.Endless_btn\n";
  ASSERT_EQ(run("--script " + file("run.txt").string() + " --screenshot " + file("run.png").string() + " --after 4.5"), 0)
      << stderrText();
  Picture p(file("run.png"));
  ASSERT_TRUE(p.loaded());
  int orange = 0;
  EXPECT_NEAR(p.runnerX(&orange), 0.5f, 0.08f) << "in the middle lane";
  EXPECT_GT(orange, 2000) << "the runner is on screen";
  // Beside the runner its lane's neighbour (the pavement and the street lie further out);
  // the sky above the far end of the street, between the pause button and the score.
  const Colour track = p.mean(0.25f, 0.8f, 0.36f, 0.85f);
  EXPECT_LT(difference(track, Colour(255, 110, 100, 90)), 90) << "the track beside the runner";
  EXPECT_GT(p.count(blueSky, nullptr, 0.2f, 0.01f, 0.38f, 0.09f), 1000) << "the sky over the track";
  EXPECT_GT(p.count(yellow, nullptr, 0.03f, 0.02f, 0.17f, 0.09f), 1000) << "the pause button";
}

// A seeded endless run with no input: the runner touches a +9 fruit at 3.38 s (on the
// hub's clock) and hits an obstacle at 5.23 s. The fruit's pop floats its gold "+9" over
// the runner's feet, and the hit flashes the world red under the interface.
TEST_F(WindowRun, FruitPopAndHitFlashShowInAnEndlessRun) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  std::ofstream(file("run.txt")) << kToTheRun << "2.5 button MultiplayerUI.Endless_btn\n";
  auto shot = [&](const char* name, const char* after) {
    fs::remove_all(file("data"));
    fs::create_directories(file("data"));
    EXPECT_EQ(run("--seed 1 --script " + file("run.txt").string() + " --screenshot " + file(name).string() + " --after " + after),
              0)
        << stderrText();
    return std::make_unique<Picture>(file(name));
  };
  const auto beforePop = shot("before-pop.png", "3.2"), pop = shot("pop.png", "3.6");
  const auto beforeHit = shot("before-hit.png", "5.15"), hit = shot("hit.png", "5.3");
  for (const auto* p : {beforePop.get(), pop.get(), beforeHit.get(), hit.get()}) ASSERT_TRUE(p->loaded());

  // The pop's text, gold, in a box over the runner's feet: a "+" and a "9" side by side.
  auto gold = [](int r, int g, int b) { return r > 225 && g > 195 && g < 240 && b < 120; };
  constexpr float kX0 = 0.38f, kY0 = 0.72f, kX1 = 0.62f, kY1 = 0.82f;
  EXPECT_LT(beforePop->count(gold, nullptr, kX0, kY0, kX1, kY1), 30) << "no gold there before the fruit is touched";
  EXPECT_GT(pop->count(gold, nullptr, kX0, kY0, kX1, kY1), 150) << "the floating score";
  int glyphs = 0;
  bool inGlyph = false;
  for (int x = static_cast<int>(kX0 * pop->width()); x < static_cast<int>(kX1 * pop->width()); ++x) {
    int n = 0;
    for (int y = static_cast<int>(kY0 * pop->height()); y < static_cast<int>(kY1 * pop->height()); ++y) {
      const Colour c = pop->at(x, y);
      n += gold(static_cast<int>(c.getRed()), static_cast<int>(c.getGreen()), static_cast<int>(c.getBlue()));
    }
    glyphs += n >= 3 && !inGlyph;
    inGlyph = n >= 3;
  }
  EXPECT_GE(glyphs, 2) << "\"+9\": two marks apart, not a blot";

  // The flash: the blue sky turns red for a moment; the pause button over it keeps its yellow.
  // The sky shows above the street's far end, between the pause button and the score.
  const Colour sky = beforeHit->mean(0.2f, 0.01f, 0.38f, 0.09f), flashed = hit->mean(0.2f, 0.01f, 0.38f, 0.09f);
  EXPECT_GT(sky.getBlue(), sky.getRed() + 40) << "blue before the hit";
  EXPECT_GT(flashed.getRed(), flashed.getBlue()) << "red in the flash";
  EXPECT_GT(hit->count(yellow, nullptr, 0.03f, 0.02f, 0.17f, 0.09f), 1000) << "the interface stays clear of the flash";
}

TEST_F(WindowRun, StaminaBarSitsAboveTheBanner) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  std::ofstream(file("stamina.txt")) << kToTheRun << "2.5 button MultiplayerUI.Endless_btn\n";
  ASSERT_EQ(run("--script " + file("stamina.txt").string() + " --screenshot " + file("stamina.png").string() + " --after 4.5"),
            0)
      << stderrText();
  Picture p(file("stamina.png"));
  ASSERT_TRUE(p.loaded());
  // The banner covers the canvas from 10 to 160 above its foot; the bar (206 to 254 up,
  // 0.22 to 0.78 of the width) is full at the start: green to its right end, no handle.
  const float bannerTop = 1 - 160 / 1920.0f;
  auto green = [](int r, int g, int b) { return g > 170 && r < 140 && b < 150; };
  auto knob = [](int r, int g, int b) { return r > 240 && g > 240 && b > 240; };
  EXPECT_TRUE(dark(p.mean(0.1f, bannerTop + 0.01f, 0.2f, 0.99f))) << "the banner";
  EXPECT_GT(p.count(green, nullptr, 0.70f, 0.87f, 0.77f, 0.89f), 100) << "the full bar above the banner";
  EXPECT_LT(p.count(knob, nullptr, 0.74f, bannerTop - 0.08f, 0.82f, bannerTop), 10) << "a bar, not a slider's handle";
}

TEST_F(WindowRun, QuickMatchWaitSaysItIsSearching) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  std::ofstream(file("wait.txt")) << kToTheRun << "2.5 button MultiplayerUI.Quickmatch_btn\n";
  ASSERT_EQ(run("--script " + file("wait.txt").string() + " --screenshot " + file("wait.png").string() + " --after 4"), 0)
      << stderrText();
  Picture p(file("wait.png"));
  ASSERT_TRUE(p.loaded());
  // The finding text ("Waiting for Confirmation") under the moving search mark stands
  // alone: between the character's picture and the mark no line of words.
  const auto finding = p.ink(0.1f, 0.637f, 0.9f, 0.69f, p.mean(0.05f, 0.637f, 0.08f, 0.69f));
  EXPECT_GT(finding.size(), 15u) << "the finding text, a line of words";
  const auto between = p.ink(0.1f, 0.52f, 0.9f, 0.575f, p.mean(0.05f, 0.52f, 0.08f, 0.575f));
  EXPECT_EQ(between.size(), 0u) << "nothing written between the picture and the mark";
}

TEST_F(WindowRun, RewardPanelAfterTheRunEnds) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  // No input in the run: the runner meets an obstacle in its lane.
  std::ofstream(file("reward.txt")) << kToTheRun << "2.5 button MultiplayerUI.Endless_btn\n";
  ASSERT_EQ(run("--script " + file("reward.txt").string() + " --screenshot " + file("reward.png").string() + " --after 10"), 0)
      << stderrText();
  Picture p(file("reward.png"));
  ASSERT_TRUE(p.loaded());
  // The panel covers the middle of the screen in its own dark colour, sky and track hidden.
  EXPECT_TRUE(dark(p.mean(0.1f, 0.26f, 0.9f, 0.29f))) << "the panel's top";
  EXPECT_LT(p.count(blueSky, nullptr, 0.1f, 0.25f, 0.9f, 0.75f), 100) << "nothing of the sky shows through";
  EXPECT_GT(p.count(yellow, nullptr, 0.35f, 0.75f, 0.65f, 0.80f), 3000) << "the OK button";
  EXPECT_GT(p.count(yellow, nullptr, 0.3f, 0.37f, 0.7f, 0.45f), 50) << "the coins earned";
}

TEST_F(WindowRun, HubExitClosesTheWindow) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  std::ofstream(file("exit.txt")) << kToTheRun << "2.5 button MultiplayerUI.Exit_btn\n3.0 button MultiplayerUI.Yes\n";
  ASSERT_EQ(run("--script " + file("exit.txt").string() + " --screenshot " + file("never.png").string() + " --after 30"), 0)
      << stderrText();
  EXPECT_FALSE(fs::exists(file("never.png"))) << "the window closed before its screenshot";
}

TEST_F(WindowRun, RunnerTestSceneShowsSkyTrackAndRunner) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  ASSERT_EQ(run("--scene 4 --screenshot " + file("shot.png").string() + " --after 1.5"), 0) << stderrText();
  Picture p(file("shot.png"));
  ASSERT_TRUE(p.loaded());
  EXPECT_EQ(p.width(), 540);
  EXPECT_EQ(p.height(), 960);
  EXPECT_GT(p.distinctColours(), 30u);  // not blank

  const Colour sky = p.mean(0.4f, 0.02f, 0.6f, 0.1f);
  const Colour track = p.mean(0.05f, 0.9f, 0.2f, 0.98f);  // beside the runner, near the bottom
  EXPECT_GT(sky.getBlue(), sky.getRed() + 40) << "the sky is blue";
  EXPECT_GT(difference(sky, track), 120) << "the track differs from the sky";

  int orange = 0;
  const float x = p.runnerX(&orange);
  EXPECT_GT(orange, 2000) << "the runner is on screen";
  EXPECT_NEAR(x, 0.5f, 0.08f) << "in the middle lane";
}

TEST_F(WindowRun, ScriptedLaneChangeShowsOnScreen) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  std::ofstream(file("left.txt")) << "0.3 swipe left\n";
  ASSERT_EQ(run("--scene 4 --script " + file("left.txt").string() + " --screenshot " + file("left.png").string() + " --after 1.5"), 0)
      << stderrText();
  Picture p(file("left.png"));
  ASSERT_TRUE(p.loaded());
  int orange = 0;
  EXPECT_LT(p.runnerX(&orange), 0.4f);
  EXPECT_GT(orange, 2000);
}

// Page 8 of the hub's tutorial, its longest text: wrapped into lines of readable type
// inside the text's box, none running past it towards the Next and Back buttons.
TEST_F(WindowRun, TutorialTextWrapsInsideItsBox) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  std::ofstream script(file("tutorial.txt"));
  script << kToTheRun;
  for (int page = 2; page <= 8; ++page) script << 2.5 + 0.2 * (page - 2) << " button MC/Tutorial/Next\n";
  script.close();
  ASSERT_EQ(run("--script " + file("tutorial.txt").string() + " --screenshot " + file("tutorial.png").string() + " --after 5"), 0)
      << stderrText();
  Picture p(file("tutorial.png"));
  ASSERT_TRUE(p.loaded());
  // The text's box spans x 30..790 and y 215..385 (from the top) of the 1080 x 1920
  // canvas; the panel's own colour shows between it and the buttons.
  const float left = 30 / 1080.0f, right = 790 / 1080.0f, top = 215 / 1920.0f, bottom = 385 / 1920.0f;
  const Colour panel = p.mean(0.745f, 0.13f, 0.775f, 0.18f);
  const auto lines = p.ink(0.022f, top, 0.78f, bottom, panel, true);
  ASSERT_GE(lines.size(), 3u) << "wrapped into lines";
  for (const auto& line : lines) {
    EXPECT_GE(line.height(), p.height() / 100) << "readable, not shrunk to fit one line";
    EXPECT_GE(line.x0, static_cast<int>(left * p.width()) - 1);
    EXPECT_LE(line.x1, static_cast<int>(right * p.width()) + 1) << "inside the box";
  }
}

// A name of capitals and curly apostrophes in the hub's top bar: each ’ is drawn, as a
// short mark at the top of the line, neither a gap nor a replacement box.
TEST_F(WindowRun, CurlyApostrophesDrawAsMarksHighOnTheLine) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  std::ofstream(file("name.txt")) << "at scene 0\n0.5 button MC/TTS\nat scene 1\n"
                                     "1.0 type BasicsFunctions.UserinputedName H\u2019\u2019\u2019H\n"
                                     "1.2 button MC/InputNamePanel/Frame/Confirm\n2.0 button MultiplayerUI.PP_AcceptBtn\n";
  ASSERT_EQ(run("--script " + file("name.txt").string() + " --screenshot " + file("name.png").string() + " --after 5"), 0)
      << stderrText();
  Picture p(file("name.png"));
  ASSERT_TRUE(p.loaded());
  // The name's box: x 20..420, y 40..140 (from the top) of the canvas; the bar's own
  // colour at its left.
  const Colour bar = p.mean(0.028f, 0.026f, 0.074f, 0.068f);
  const auto glyphs = p.ink(20 / 1080.0f, 40 / 1920.0f, 420 / 1080.0f, 140 / 1920.0f, bar);
  ASSERT_EQ(glyphs.size(), 5u) << "H, three apostrophes, H";
  const auto& h = glyphs.front();
  EXPECT_NEAR(glyphs.back().height(), h.height(), 1);
  for (size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(glyphs[i].height(), h.height() / 2) << "a mark, not a box";
    EXPECT_LE(glyphs[i].y0, h.y0 + h.height() / 4) << "at the top of the line";
  }
}

// The topmost row of the middle of the screen with a run of the runner's orange in it
// (Ash's cap and shirt); -1 if none.
int runnerTop(const Picture& p) {
  for (int y = p.height() / 5; y < p.height(); ++y) {
    int n = 0;
    for (int x = p.width() * 3 / 10; x < p.width() * 7 / 10; ++x) {
      const Colour c = p.at(x, y);
      const int r = static_cast<int>(c.getRed()), g = static_cast<int>(c.getGreen()), b = static_cast<int>(c.getBlue());
      if (r > 120 && r > g + 50 && g > b + 20) ++n;
    }
    if (n >= 6) return y;
  }
  return -1;
}

// A boost shows: white streaks rush past in the sky and dust puffs at the runner's feet.
TEST_F(WindowRun, ABoostShowsSpeedLinesAndDust) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  std::ofstream(file("boost.txt")) << "0.6 space\n";
  ASSERT_EQ(run("--scene 4 --seed 7 --screenshot " + file("plain.png").string() + " --after 1.4"), 0) << stderrText();
  ASSERT_EQ(run("--scene 4 --seed 7 --script " + file("boost.txt").string() + " --screenshot " + file("boost.png").string() +
                " --after 1.4"),
            0)
      << stderrText();
  Picture plain(file("plain.png")), boosted(file("boost.png"));
  ASSERT_TRUE(plain.loaded() && boosted.loaded());
  auto white = [](int r, int g, int b) { return r > 240 && g > 240 && b > 240; };
  auto sand = [](int r, int g, int b) { return r > 200 && g > 190 && b > 140 && b < 190 && r > b + 30; };
  EXPECT_LT(plain.count(white, nullptr, 0, 0, 1, 0.3f), 20) << "no streaks without a boost";
  EXPECT_GT(boosted.count(white, nullptr, 0, 0, 1, 0.3f), 300) << "streaks in the sky while boosting";
  EXPECT_GT(boosted.count(sand, nullptr, 0.25f, 0.65f, 0.75f, 0.95f), 100 + plain.count(sand, nullptr, 0.25f, 0.65f, 0.75f, 0.95f))
      << "dust at the runner's feet";
}

TEST_F(WindowRun, SlideIsVisiblyLowerThanTheRunAtTheSameMoment) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  // The same seeded run twice, once with a slide under way when the picture is taken.
  std::ofstream(file("slide.txt")) << "0.5 swipe down\n";
  ASSERT_EQ(run("--scene 4 --seed 7 --screenshot " + file("run.png").string() + " --after 0.9"), 0) << stderrText();
  ASSERT_EQ(run("--scene 4 --seed 7 --script " + file("slide.txt").string() + " --screenshot " + file("slide.png").string() +
                " --after 0.9"),
            0)
      << stderrText();
  Picture running(file("run.png")), sliding(file("slide.png"));
  ASSERT_TRUE(running.loaded() && sliding.loaded());
  const int runTop = runnerTop(running), slideTop = runnerTop(sliding);
  ASSERT_GT(runTop, 0) << "the runner is on screen";
  ASSERT_GT(slideTop, 0) << "the sliding runner is on screen";
  EXPECT_GT(slideTop - runTop, running.height() / 10) << "the top of the runner drops by a tenth of the screen or more";
  int orange = 0;
  EXPECT_NEAR(sliding.runnerX(&orange), 0.5f, 0.08f) << "still in the middle lane";
}

TEST_F(WindowRun, BadArgumentsExitWithStatusTwoAndSaySo) {
  // Refused before any window opens, so no display is needed.
  EXPECT_EQ(run("--after 3", false), 2);
  EXPECT_NE(stderrText().find("--screenshot"), std::string::npos) << stderrText();
  EXPECT_EQ(run("--scene 97", false), 2);
  EXPECT_NE(stderrText().find("--scene"), std::string::npos) << stderrText();
  EXPECT_EQ(run("--server :80", false), 2);
  EXPECT_NE(stderrText().find("--server"), std::string::npos) << stderrText();
  EXPECT_EQ(run("--help", false), 0);
}

// Two windows on one machine racing on the wall clock, as players would: the first
// hosts the services, the second starts once the first serves them and finds them.
// Both name themselves and press Quick Match; each takes the screenshot `shot` says
// (its --after options). The windows' logs, host first.
// Whether nothing holds `port` of that socket type on 127.0.0.1 right now.
bool portIsFree(int port, int type) {
  const int fd = ::socket(AF_INET, type, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

// The hosting window serves HTTP on a fixed port and its room and chat on the next two.
// Below the kernel's ephemeral range (from 32768), so no client socket of another test holds
// them, and checked free before the windows start.
int freePortTriple() {
  for (int i = 0; i < 4000; ++i) {
    const int port = 20000 + static_cast<int>((::getpid() + i) % 4000) * 3;
    if (portIsFree(port, SOCK_STREAM) && portIsFree(port + 1, SOCK_DGRAM) && portIsFree(port + 2, SOCK_DGRAM)) return port;
  }
  ADD_FAILURE() << "no three free ports from 20000 to 32000";
  return 0;
}

std::pair<std::string, std::string> raceTwoWindows(const fs::path& dir, const std::string& hostShot,
                                                   const std::string& guestShot) {
  const int port = freePortTriple();
  auto script = [&](const char* name, const char* racer, double quickMatchAt) {
    std::ofstream(dir / name) << "at scene 0\n0.5 button MC/TTS\nat scene 1\n1.0 type BasicsFunctions.UserinputedName " << racer
                              << "\n1.2 button MC/InputNamePanel/Frame/Confirm\n2.0 button MultiplayerUI.PP_AcceptBtn\n"
                              << quickMatchAt << " button MultiplayerUI.Quickmatch_btn\n";
    return (dir / name).string();
  };
  auto window = [&](const std::string& extra, const std::string& scriptFile, const std::string& shot, const char* log) {
    // A window whose screenshot never falls due ends with the time limit.
    return "SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 timeout 150 xvfb-run -a -s '-screen 0 1024x1024x24' " +
           std::string(DUELRUN_WINDOW) + " --software --wall-clock --data " + (dir / "data").string() + " --backend-port " +
           std::to_string(port) + extra + " --script " + scriptFile + " " + shot + " > /dev/null 2> " + (dir / log).string();
  };
  auto read = [&](const char* log) {
    std::ifstream in(dir / log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string host = window("", script("a.txt", "RacerOne", 3.0), hostShot, "a.log");
  const std::string guest = window(" --profile second", script("b.txt", "RacerTwo", 5.0), guestShot, "b.log");
  // The guest waits for the host's room service (a busy machine starts windows slowly),
  // at most 30 s.
  const std::string waitForHost = "for i in $(seq 150); do grep -q 'serving the room service' " + (dir / "a.log").string() +
                                  " 2> /dev/null && break; sleep 0.2; done; ";
  const int status = std::system(("(" + host + ") & " + waitForHost + guest + "; wait").c_str());
  EXPECT_TRUE(WIFEXITED(status));
  return {read("a.log"), read("b.log")};
}

TEST_F(WindowRun, TwoWindowsRaceEachOther) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  const auto [hostLog, guestLog] = raceTwoWindows(dir_, "--screenshot " + file("a.png").string() + " --after 26",
                                                  "--screenshot " + file("b.png").string() + " --after 19");
  EXPECT_NE(guestLog.find("another window serves the back-end"), std::string::npos) << guestLog;
  Picture p(file("b.png"));
  ASSERT_TRUE(p.loaded()) << guestLog;
  int orange = 0;
  p.runnerX(&orange);
  EXPECT_GT(orange, 2000) << "the runners are on screen";
  auto white = [](int r, int g, int b) { return r > 235 && g > 235 && b > 235; };
  EXPECT_GT(p.count(white, nullptr, 0.03f, 0.2f, 0.3f, 0.25f), 300) << "the own health row";
  EXPECT_GT(p.count(white, nullptr, 0.7f, 0.2f, 0.97f, 0.25f), 300) << "the opponent's health row";
}

// The race runs until one runner has lost its three lives: one window shows "You win",
// the other "You lose". A second after each panel switches on it can be read: the
// panel is opaque, its title drawn letter by letter, its button there, and no
// interstitial covers it yet.
TEST_F(WindowRun, RaceResultPanelsAreReadableASecondAfterTheyShow) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  const std::string whenShown = " --after 1 --after-shown WinPanel --after-shown LosePanel";
  const auto [hostLog, guestLog] = raceTwoWindows(dir_, "--screenshot " + file("a.png").string() + whenShown,
                                                  "--screenshot " + file("b.png").string() + whenShown);
  struct Window {
    const std::string& log;
    fs::path png;
  };
  int wins = 0, losses = 0;
  for (const Window& w : {Window{hostLog, file("a.png")}, Window{guestLog, file("b.png")}}) {
    const bool won = w.log.find("WinPanel shows") != std::string::npos;
    const bool lost = w.log.find("LosePanel shows") != std::string::npos;
    ASSERT_NE(won, lost) << "one result panel in each window\n" << w.log;
    SCOPED_TRACE(won ? "You win" : "You lose");
    wins += won;
    losses += lost;
    const Picture p(w.png);
    ASSERT_TRUE(p.loaded()) << w.log;
    // The panel: 900 x 1000 in the middle of the 1080 x 1920 canvas; its title's box
    // 800 x 120 at its top, 110 below its edge to the box's centre; a strip of the
    // panel's own face above the title and down its left side.
    const float panelTop = 460 / 1920.0f, panelLeft = 90 / 1080.0f;
    const Colour face = p.mean(0.2f, panelTop + 0.003f, 0.8f, 505 / 1920.0f);
    EXPECT_TRUE(dark(face)) << "the panel's dark face";
    auto off = [&](int r, int g, int b) { return difference(Colour(255, r, g, b), face) > 8; };
    EXPECT_EQ(p.count(off, nullptr, 0.2f, panelTop + 0.003f, 0.8f, 505 / 1920.0f), 0) << "above the title: the face alone";
    EXPECT_EQ(p.count(off, nullptr, panelLeft + 0.003f, panelTop + 0.003f, 125 / 1080.0f, 1 - panelTop - 0.003f), 0)
        << "down the left side: the face alone, nothing of the race behind";
    const auto letters = p.ink(140 / 1080.0f, 500 / 1920.0f, 940 / 1080.0f, 640 / 1920.0f, face);
    // "You win": Yo u w i n; "You lose": Yo u l o s e (the Y's arm kerns over the o).
    EXPECT_EQ(letters.size(), won ? 5u : 6u) << "the title, its letters apart";
    for (const auto& letter : letters) EXPECT_GE(letter.height(), p.height() / 50) << "big enough to read";
    EXPECT_GT(p.count(yellow, nullptr, 0.35f, 0.66f, 0.65f, 0.72f), 3000) << "the panel's button (Get or OK)";
  }
  EXPECT_EQ(wins, 1);
  EXPECT_EQ(losses, 1);
}

// Every hub button carries its icon: dark ink on the yellow face at the button's left,
// where the caption does not reach.
TEST_F(WindowRun, EveryHubButtonShowsItsIcon) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  ASSERT_EQ(run("--script " + writeScript("hub.txt", kToTheRun) + " --screenshot " + file("hub.png").string() + " --after 3"), 0)
      << stderrText();
  const Picture p(file("hub.png"));
  ASSERT_TRUE(p.loaded());
  // Each button's centre and size on the canvas (x right, y up), as the hub lays them out.
  struct Button {
    const char* name;
    float cx, cy, w, h;
  };
  const Button buttons[] = {{"Endless", 540, 1120, 700, 150},   {"QuickMatch", 540, 950, 700, 150},
                            {"PlayWithFriend", 540, 780, 700, 150}, {"Characters", 270, 550, 500, 140},
                            {"Ranking", 810, 550, 500, 140},     {"Profile", 270, 390, 500, 140},
                            {"AddFriend", 810, 390, 500, 140},   {"Settings", 150, 240, 240, 120},
                            {"Share", 540, 240, 240, 120},       {"Exit", 930, 240, 240, 120}};
  auto ink = [](int r, int g, int b) { return r < 90 && g < 90 && b < 90; };
  for (const Button& b : buttons) {
    SCOPED_TRACE(b.name);
    const bool narrow = b.w < 400;
    const float side = b.h * (narrow ? 0.5f : 0.56f), pad = b.h * (narrow ? 0.12f : 0.24f);
    const float x0 = b.cx - b.w / 2 + pad, y0 = b.cy - side / 2;
    const float fx0 = x0 / 1080, fx1 = (x0 + side) / 1080, fy0 = 1 - (y0 + side) / 1920, fy1 = 1 - y0 / 1920;
    const int area = static_cast<int>((fx1 - fx0) * static_cast<float>(p.width()) * (fy1 - fy0) * static_cast<float>(p.height()));
    const int inked = p.count(ink, nullptr, fx0, fy0, fx1, fy1);
    EXPECT_GT(inked, area / 8) << "the icon's shape";
    EXPECT_LT(inked, area * 9 / 10) << "on the button's face";
  }
}

// The world beside the track and on the horizon has detail: the sides of the street and
// the band above the far end vary in colour, where an empty sky is one smooth gradient.
TEST_F(WindowRun, WorldBesideTheTrackAndOnTheHorizonHasDetail) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  ASSERT_EQ(run("--script " + writeScript("run.txt", std::string(kToTheRun) + "2.5 button MultiplayerUI.Endless_btn\n") +
                " --screenshot " + file("world.png").string() + " --after 4.5"),
            0)
      << stderrText();
  const Picture p(file("world.png"));
  ASSERT_TRUE(p.loaded());
  struct Band {
    const char* where;
    float x0, y0, x1, y1;
  };
  for (const Band& b : {Band{"the horizon", 0.2f, 0.09f, 0.8f, 0.16f}, Band{"left of the track", 0.0f, 0.2f, 0.2f, 0.6f},
                        Band{"right of the track", 0.8f, 0.2f, 1.0f, 0.6f}}) {
    SCOPED_TRACE(b.where);
    // Edges: neighbours that differ clearly, in a share of the band's pixels.
    int edges = 0, n = 0;
    for (int y = static_cast<int>(b.y0 * static_cast<float>(p.height())); y < static_cast<int>(b.y1 * static_cast<float>(p.height())); ++y)
      for (int x = static_cast<int>(b.x0 * static_cast<float>(p.width())) + 1;
           x < static_cast<int>(b.x1 * static_cast<float>(p.width())); ++x, ++n)
        edges += difference(p.at(x, y), p.at(x - 1, y)) > 30;
    EXPECT_GT(edges, n / 100) << "edges of things, not a smooth fill";
    std::set<uint32_t> colours;
    for (int y = static_cast<int>(b.y0 * static_cast<float>(p.height())); y < static_cast<int>(b.y1 * static_cast<float>(p.height())); y += 2)
      for (int x = static_cast<int>(b.x0 * static_cast<float>(p.width())); x < static_cast<int>(b.x1 * static_cast<float>(p.width())); x += 2)
        colours.insert(p.at(x, y).color >> 4 & 0x0F0F0F);
    EXPECT_GT(colours.size(), 25u) << "many colours, where a gradient has a handful";
  }
}

// On the friends screen the open tab (Friends, which cannot be pressed) is the one drawn
// selected: a white frame and underline round its face; the other tab has none.
TEST_F(WindowRun, FriendsOpenTabIsTheHighlightedOne) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  ASSERT_EQ(run("--script " + writeScript("friends.txt", std::string(kToTheRun) + "2.5 button MultiplayerUI.play_with_friend_btn\n") +
                " --screenshot " + file("friends.png").string() + " --after 3.5"),
            0)
      << stderrText();
  const Picture p(file("friends.png"));
  ASSERT_TRUE(p.loaded());
  auto white = [](int r, int g, int b) { return r > 240 && g > 240 && b > 240; };
  // The tabs: 420 x 120 each, their left thirds (clear of the count's badge), 0.21 to 0.28 down.
  const int open = p.count(white, nullptr, 100 / 1080.0f, 0.205f, 240 / 1080.0f, 0.28f);
  const int other = p.count(white, nullptr, 560 / 1080.0f, 0.205f, 700 / 1080.0f, 0.28f);
  EXPECT_GT(open, 150) << "the open tab's frame";
  EXPECT_LT(other, 20) << "the other tab plain";
  // Both keep the buttons' yellow face: the open one is not drawn as a disabled grey.
  auto yellowFace = [](int r, int g, int b) { return r > 220 && g > 150 && b < 80; };
  EXPECT_GT(p.count(yellowFace, nullptr, 100 / 1080.0f, 0.215f, 500 / 1080.0f, 0.27f), 2000);
  EXPECT_GT(p.count(yellowFace, nullptr, 560 / 1080.0f, 0.215f, 960 / 1080.0f, 0.27f), 2000);
}

}  // namespace
