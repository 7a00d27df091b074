// The synthesised clips are there, audible, bounded and short; pitch resamples;
// mixer levels in decibels become gains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "view/clip_synth.h"
#include "view/sound_levels.h"

namespace duelrun::view {
namespace {

float peak(const std::vector<float>& s) {
  float p = 0;
  for (float v : s) p = std::max(p, std::fabs(v));
  return p;
}

TEST(ClipSynth, EveryClipIsAudibleBoundedAndShort) {
  const std::vector<float> blip = synthesiseClip("no_such_clip");
  for (const std::string& name : knownClips()) {
    SCOPED_TRACE(name);
    const std::vector<float> s = synthesiseClip(name);
    ASSERT_FALSE(s.empty());
    EXPECT_LE(s.size(), static_cast<size_t>(kSampleRate * 2.5));
    EXPECT_GT(peak(s), 0.1f);
    EXPECT_LE(peak(s), 1.0f);
    EXPECT_NE(s, blip);
    for (float v : s) ASSERT_TRUE(std::isfinite(v));
  }
  EXPECT_GT(peak(blip), 0.05f);
  EXPECT_LT(blip.size(), static_cast<size_t>(kSampleRate / 2));
  // Clips that do not loop fade out, so they end without a click.
  EXPECT_LT(std::fabs(synthesiseClip("jump").back()), 0.01f);
  EXPECT_EQ(synthesiseClip("hit"), synthesiseClip("hit"));
}

TEST(ClipSynth, EveryClipSoundsDifferent) {
  const std::vector<std::string>& names = knownClips();
  for (size_t i = 0; i < names.size(); ++i)
    for (size_t j = i + 1; j < names.size(); ++j) EXPECT_NE(synthesiseClip(names[i]), synthesiseClip(names[j])) << names[i] << " " << names[j];
}

TEST(Music, EachThemeLoopsSeamlesslyAndEachRunHasOne) {
  for (const std::string& theme : musicThemes()) {
    SCOPED_TRACE(theme);
    const std::vector<float> s = synthesiseMusic(theme);
    ASSERT_GT(s.size(), static_cast<size_t>(kSampleRate * 4)) << "a loop of a few bars";
    EXPECT_GT(peak(s), 0.1f);
    EXPECT_LE(peak(s), 1.0f);
    for (float v : s) ASSERT_TRUE(std::isfinite(v));
    // The loop's seam: the last samples lead into the first without a jump.
    EXPECT_LT(std::fabs(s.back() - s.front()), 0.05f);
  }
  EXPECT_NE(synthesiseMusic("hub"), synthesiseMusic("run"));
  EXPECT_NE(synthesiseMusic("boot"), synthesiseMusic("hub"));
  EXPECT_TRUE(synthesiseMusic("no_such_theme").empty());
  struct Case {
    int scene;
    const char* theme;
  } cases[] = {{0, "boot"}, {1, "hub"}, {2, "run"}, {3, "run"}, {4, ""}, {-1, ""}};
  for (const Case& c : cases) EXPECT_EQ(musicForScene(c.scene), c.theme) << c.scene;
}

TEST(ClipSynth, PitchResamples) {
  const std::vector<float> ramp = {0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(resample(ramp, 2), (std::vector<float>{0, 2, 4, 6}));
  EXPECT_EQ(resample(ramp, 0.5f).size(), 16u);
  EXPECT_FLOAT_EQ(resample(ramp, 0.5f)[3], 1.5f);
  EXPECT_EQ(resample(ramp, 1), ramp);
  EXPECT_EQ(resample(ramp, 0), ramp);  // a stopped pitch is played as it is
}

TEST(SoundLevels, DecibelsBecomeGains) {
  struct Case {
    float db, gain;
  };
  for (const Case& c : {Case{0, 1}, Case{6, 1}, Case{-80, 0}, Case{-200, 0}, Case{-20, 0.1f}, Case{-6.0206f, 0.5f}}) {
    SCOPED_TRACE(c.db);
    EXPECT_NEAR(decibelsToGain(c.db), c.gain, 1e-4);
  }
  EXPECT_NEAR(soundGain(0.5f, "SFX", -20, -6.0206f), 0.5f * 0.1f * 0.5f, 1e-4);
  EXPECT_NEAR(soundGain(0.5f, "Music", -20, -80), 0.05f, 1e-4);  // effects level leaves music alone
  EXPECT_EQ(soundGain(2, "SFX", 0, 0), 1);
}

}  // namespace
}  // namespace duelrun::view
