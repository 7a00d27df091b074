// The sound player's mix, rendered into memory by OpenAL itself (its loopback device):
// every clip the content plays has a buffer of its own; over a scripted run from the boot
// screen through the hub into an endless run with its boosts, jumps, fruit and hit, the
// music is about as loud as the effects (within 6 dB, by RMS) and nothing clips; several
// effects at once over the music stay under full scale; the mixer levels scale what plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "content/clips.h"
#include "desktop/game_session.h"
#include "desktop/window_services.h"
#include "game/scene_index.h"
#include "sound/sound_player.h"
#include "view/clip_synth.h"

namespace duelrun::sound {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr int kFramesPerView = kRate / 60;

std::unique_ptr<SoundPlayer> loopback() {
  std::unique_ptr<SoundPlayer> p = SoundPlayer::loopback(kRate);
  return p;
}

double rms(const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, s.size());
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

float peak(const std::vector<float>& s) {
  float p = 0;
  for (float v : s) p = std::max(p, std::fabs(v));
  return p;
}

double decibels(double ratio) { return 20 * std::log10(ratio); }

TEST(SoundPlayer, EveryClipTheContentPlaysHasABuffer) {
  auto player = loopback();
  if (!player) GTEST_SKIP() << "this OpenAL cannot render into memory";
  for (const engine::ClipRef& clip : content::clips::all()) EXPECT_TRUE(player->hasBuffer(clip->name)) << clip->name;
}

// Four effects started in one frame over the run's music: the mix's gains leave headroom.
TEST(SoundPlayer, SeveralEffectsAtOnceOverTheMusicStayUnderFullScale) {
  auto player = loopback();
  if (!player) GTEST_SKIP() << "this OpenAL cannot render into memory";
  view::View v;
  v.music = "run";
  player->play(v);
  player->render(kRate / 10);
  v.soundsStarted = {{"hit", 1, 1, false, "SFX", 0},
                     {"boost", 1, 1, false, "SFX", 0},
                     {"fruit", 1, 1, false, "SFX", 0},
                     {"coins", 1, 1, false, "SFX", 0}};
  player->play(v);
  const std::vector<float> mix = player->render(kRate);
  EXPECT_GT(peak(mix), 0.2f) << "the effects play";
  std::printf("four effects over the music: peak %.3f\n", peak(mix));
  EXPECT_LT(peak(mix), 1.0f) << "no sample clips";
}

// A second of a fresh player's mix: `music` looping and, if given, `clip` started with it,
// at the mixer levels given from the first sample on.
std::vector<float> levelled(const std::string& music, const std::string& clip, float masterDb, float effectsDb) {
  auto player = loopback();
  view::View v;
  v.music = music;
  v.masterDb = masterDb;
  v.effectsDb = effectsDb;
  if (!clip.empty()) v.soundsStarted = {{clip, 1, 1, false, "SFX", 0}};
  player->play(v);
  return player->render(kRate);
}

TEST(SoundPlayer, MixerLevelsScaleEffectsAndMusic) {
  if (!loopback()) GTEST_SKIP() << "this OpenAL cannot render into memory";
  const double music = rms(levelled("hub", "", 0, 0)), effect = rms(levelled("", "boost", 0, 0));
  ASSERT_GT(music, 1e-3);
  ASSERT_GT(effect, 1e-3);
  EXPECT_NEAR(decibels(rms(levelled("hub", "", -20, 0)) / music), -20, 0.5) << "MV scales the music";
  EXPECT_NEAR(decibels(rms(levelled("", "boost", -20, 0)) / effect), -20, 0.5) << "MV scales the effects";
  EXPECT_NEAR(decibels(rms(levelled("", "boost", 0, -12)) / effect), -12, 0.5) << "SFXV scales the effects";
  EXPECT_NEAR(decibels(rms(levelled("hub", "", 0, -80)) / music), 0, 0.1) << "SFXV leaves the music alone";
  EXPECT_LT(peak(levelled("", "boost", 0, -80)), 1e-6f) << "SFXV at -80 silences the effects";
}

// The window's phone, its script played on the frame clock, each view's sounds into the
// player and a frame's worth of the mix out.
class ScriptedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("duelrun-sound-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "run.txt") << "at scene 0\n1.5 button MC/TTS\n"
                                       "at scene 1\n0.5 type BasicsFunctions.UserinputedName Listener\n"
                                       "0.7 button MC/InputNamePanel/Frame/Confirm\n1.0 button MultiplayerUI.PP_AcceptBtn\n"
                                       "2.5 button MultiplayerUI.Endless_btn\n"
                                       "at scene 2\n1.0 space\n2.0 swipe up\n3.0 swipe left\n3.6 swipe up\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Seconds of the run's mix with the music or the effects left out.
  std::vector<float> mix(double seconds, bool muteMusic, bool muteEffects) {
    auto player = loopback();
    if (!player) return {};
    player->mute(muteMusic, muteEffects);
    fs::remove_all(dir_ / "phone");
    fs::remove_all(dir_ / "service");
    desktop::SessionSettings settings;
    settings.dataDir = (dir_ / "phone").string();
    settings.scriptPath = (dir_ / "run.txt").string();
    desktop::GameSession session(settings, desktop::openWindowServices(desktop::ServiceSettings{"", 0, (dir_ / "service").string()}));
    std::vector<float> out;
    for (int64_t k = 0; k < static_cast<int64_t>(seconds * 60); ++k) {
      session.frame(k * 1'000'000 / 60, {});
      scenes_.insert(session.view().scene);
      player->play(session.view());
      const std::vector<float> frame = player->render(kFramesPerView);
      out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
  }
  fs::path dir_;
  std::set<int> scenes_;
};

TEST_F(ScriptedRun, MusicSitsWithinSixDecibelsOfTheEffectsAndNothingClips) {
  if (!loopback()) GTEST_SKIP() << "this OpenAL cannot render into memory";
  constexpr double kSeconds = 12;
  const std::vector<float> music = mix(kSeconds, false, true), effects = mix(kSeconds, true, false),
                           both = mix(kSeconds, false, false);
  EXPECT_TRUE(scenes_.count(kEndlessScene)) << "the script reaches the endless run";
  // The boot screen has its music too: its first second is not silent.
  EXPECT_GT(rms(music, 0, static_cast<size_t>(kRate) * 2), 0.01) << "music under the boot screen";
  // The effects' loudness while they sound: 50 ms blocks louder than -50 dBFS.
  const size_t block = static_cast<size_t>(kRate / 20) * 2;
  double sum = 0;
  size_t n = 0;
  for (size_t at = 0; at + block <= effects.size(); at += block) {
    const double r = rms(effects, at, at + block);
    if (r < std::pow(10.0, -50 / 20.0)) continue;
    sum += r * r;
    ++n;
  }
  ASSERT_GT(n, 10u) << "effects sound in the run";
  const double effectsLoudness = std::sqrt(sum / static_cast<double>(n)), musicLoudness = rms(music);
  std::printf("music RMS %.4f (%.1f dBFS), effects RMS while sounding %.4f (%.1f dBFS) over %zu blocks, peak %.3f\n",
              musicLoudness, decibels(musicLoudness), effectsLoudness, decibels(effectsLoudness), n, peak(both));
  EXPECT_NEAR(decibels(musicLoudness / effectsLoudness), 0, 6) << "the music is heard under the effects";
  EXPECT_LT(peak(both), 1.0f) << "no sample clips";
}

}  // namespace
}  // namespace duelrun::sound
