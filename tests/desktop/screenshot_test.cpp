// Real screenshots of the duelrun window under a virtual display, read back and
// checked for what must be there: a sky over the track, the runner on its lane,
// and a lane change that shows. No pixel-exact baselines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include <irrlicht.h>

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
  void TearDown() override { fs::remove_all(dir_); }

  int run(const std::string& args, bool display = true) {
    // Leak reports from the X and sound libraries are not ours to fix.
    std::string command = "SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 ";
    if (display) command += "xvfb-run -a -s '-screen 0 1024x1024x24' ";
    command += std::string(DUELRUN_WINDOW) + " --data " + (dir_ / "data").string() + " " + args + " > /dev/null 2> " +
               (dir_ / "stderr.txt").string();
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string stderrText() const {
    std::ifstream in(dir_ / "stderr.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path file(const std::string& name) const { return dir_ / name; }

  fs::path dir_;
};

// A PNG read back with Irrlicht's image loader (no window needed).
class Picture {
 public:
  explicit Picture(const fs::path& png) {
    device_ = irr::createDevice(irr::video::EDT_NULL);
    if (device_) image_ = device_->getVideoDriver()->createImageFromFile(png.string().c_str());
  }
  ~Picture() {
    if (image_) image_->drop();
    if (device_) device_->drop();
  }
  bool loaded() const { return image_ != nullptr; }
  int width() const { return static_cast<int>(image_->getDimension().Width); }
  int height() const { return static_cast<int>(image_->getDimension().Height); }
  irr::video::SColor at(int x, int y) const { return image_->getPixel(static_cast<irr::u32>(x), static_cast<irr::u32>(y)); }

  // The mean colour of a box given in fractions of the picture.
  irr::video::SColor mean(float x0, float y0, float x1, float y1) const {
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = static_cast<int>(y0 * height()); y < static_cast<int>(y1 * height()); ++y)
      for (int x = static_cast<int>(x0 * width()); x < static_cast<int>(x1 * width()); ++x, ++n) {
        const irr::video::SColor c = at(x, y);
        r += c.getRed();
        g += c.getGreen();
        b += c.getBlue();
      }
    n = n ? n : 1;
    return irr::video::SColor(255, static_cast<irr::u32>(r / n), static_cast<irr::u32>(g / n), static_cast<irr::u32>(b / n));
  }
  size_t distinctColours() const {
    std::set<irr::u32> seen;
    for (int y = 0; y < height(); y += 3)
      for (int x = 0; x < width(); x += 3) seen.insert(at(x, y).color & 0xFFFFFF);
    return seen.size();
  }
  // Mean x (as a fraction of the width) of the runner's orange pixels; < 0 if none.
  float runnerX(int* count) const {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x) {
        const irr::video::SColor c = at(x, y);
        const int r = static_cast<int>(c.getRed()), g = static_cast<int>(c.getGreen()), b = static_cast<int>(c.getBlue());
        if (r > 120 && r > g + 50 && g > b + 20) {
          sum += x;
          ++n;
        }
      }
    *count = n;
    return n ? static_cast<float>(sum / n / width()) : -1;
  }

 private:
  irr::IrrlichtDevice* device_ = nullptr;
  irr::video::IImage* image_ = nullptr;
};

int difference(irr::video::SColor a, irr::video::SColor b) {
  return std::abs(static_cast<int>(a.getRed()) - static_cast<int>(b.getRed())) +
         std::abs(static_cast<int>(a.getGreen()) - static_cast<int>(b.getGreen())) +
         std::abs(static_cast<int>(a.getBlue()) - static_cast<int>(b.getBlue()));
}

TEST_F(WindowRun, ScreenshotShowsSkyTrackAndRunner) {
  if (!haveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  ASSERT_EQ(run("--screenshot " + file("shot.png").string() + " --after 1.5"), 0) << stderrText();
  Picture p(file("shot.png"));
  ASSERT_TRUE(p.loaded());
  EXPECT_EQ(p.width(), 540);
  EXPECT_EQ(p.height(), 960);
  EXPECT_GT(p.distinctColours(), 30u);  // not blank

  const irr::video::SColor sky = p.mean(0.4f, 0.02f, 0.6f, 0.1f);
  const irr::video::SColor track = p.mean(0.05f, 0.9f, 0.2f, 0.98f);  // beside the runner, near the bottom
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
  ASSERT_EQ(run("--script " + file("left.txt").string() + " --screenshot " + file("left.png").string() + " --after 1.5"), 0)
      << stderrText();
  Picture p(file("left.png"));
  ASSERT_TRUE(p.loaded());
  int orange = 0;
  EXPECT_LT(p.runnerX(&orange), 0.4f);
  EXPECT_GT(orange, 2000);
}

TEST_F(WindowRun, BadArgumentsExitWithStatusTwoAndSaySo) {
  // Refused before any window opens, so no display is needed.
  EXPECT_EQ(run("--after 3", false), 2);
  EXPECT_NE(stderrText().find("--screenshot"), std::string::npos) << stderrText();
  EXPECT_EQ(run("--scene 97", false), 2);
  EXPECT_NE(stderrText().find("--scene"), std::string::npos) << stderrText();
  EXPECT_EQ(run("--help", false), 0);
}

}  // namespace
