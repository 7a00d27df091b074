// The game's sound clips, synthesised by name at start-up (there are no sound files):
// mono samples in [-1, 1], and the resampling that stands in for pitch.
#include "view/clip_synth.h"

#include "game/scene_index.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

namespace duelrun::view {

namespace {

// Turns a name into a buffer of mono samples by arithmetic alone. Small factories return functions
// of time; a Clip sums such functions over stretches of its buffer, and finish then scales the mix
// and hands the buffer over. make and makeMusic each pick a recipe by comparing names, and the
// public functions at the end wrap them. Parts must be added before finish, which empties the
// Clip. resample works separately, on any finished buffer.
constexpr double kPi = 3.14159265358979323846;

// A small deterministic noise source, so every start-up makes the same clips.
class Noise {
 public:
  float next() {
    // Unsigned arithmetic wraps at 64 bits by definition, so the sequence is the same on each
    // platform.
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    // The top 24 bits give 0 to 2^24 - 1; dividing by 2^23 and subtracting 1 maps them to [-1, 1).
    return static_cast<float>(static_cast<double>(state_ >> 40) / static_cast<double>(1ull << 23) - 1.0);
  }

 private:
  // Each Noise starts from this same state, so two breaths in one clip draw the same raw sequence
  // and differ only in smoothing and envelope.
  uint64_t state_ = 0x2545F4914F6CDD1Dull;
};

// Builds a clip of `seconds` from a function of time; a short fade at each end
// keeps clicks out.
class Clip {
 public:
  Clip(int rate, double seconds) : rate_(rate), samples_(static_cast<size_t>(seconds * rate), 0.0f) {}
  // Mixes a part in by adding, so parts may overlap. f gets t in seconds from the part's own start
  // and u, the fraction of the part gone by, from 0 to just under 1. It is called once per sample
  // in order, which breath relies on because it carries state.
  void add(double from, double length, const std::function<double(double t, double u)>& f) {
    const size_t first = static_cast<size_t>(from * rate_);
    const size_t count = static_cast<size_t>(length * rate_);
    // Whatever would run past the end of the clip is dropped, which also absorbs rounding in first
    // and count.
    for (size_t i = 0; i < count && first + i < samples_.size(); ++i) {
      const double t = static_cast<double>(i) / rate_;
      samples_[first + i] += static_cast<float>(f(t, t / length));
    }
  }
  // Scales the whole mix so its loudest sample lands on peak; the levels given to add therefore
  // matter only relative to each other.
  std::vector<float> finish(float peak = 0.6f, bool loop = false) {
    float most = 0;
    for (float s : samples_) most = std::max(most, std::fabs(s));
    // A silent clip gets gain 0 instead of a division by zero.
    const float gain = most > 0 ? peak / most : 0;
    // The fade is 4 ms, 176 samples at 44100, but at most half the clip so the two ends never
    // overlap. A loop gets none, since the dip would be heard at each repeat.
    const size_t fade = loop ? 0 : std::min(samples_.size() / 2, static_cast<size_t>(rate_ * 0.004));
    for (size_t i = 0; i < samples_.size(); ++i) {
      float g = gain;
      if (i < fade) g *= static_cast<float>(i) / static_cast<float>(fade);
      // The last sample has a factor of 0. With fade at 0 this test cannot pass, as the difference
      // is at least 1, so nothing is divided by zero.
      if (samples_.size() - i <= fade) g *= static_cast<float>(samples_.size() - i - 1) / static_cast<float>(fade);
      samples_[i] *= g;
    }
    // A member is not moved implicitly on return; without the move the buffer would be copied.
    return std::move(samples_);
  }

 private:
  int rate_;
  std::vector<float> samples_;
};

double decay(double u, double sharpness) { return std::exp(-sharpness * u); }

// A tone whose frequency glides from f0 to f1; phase is integrated so it stays smooth.
std::function<double(double, double)> glide(double f0, double f1, double length, double sharpness, double overtone = 0) {
  return [=](double t, double u) {
    // The derivative gives a frequency of f0 + (f1 - f0) * t / length, so 280 to 760 over 0.28 s
    // passes 520 Hz halfway. To end on f1, length must equal the length passed to add.
    const double phase = 2 * kPi * (f0 * t + (f1 - f0) * t * t / (2 * length));
    return (std::sin(phase) + overtone * std::sin(2 * phase)) * decay(u, sharpness);
  };
}

// Noise through a one-pole low-pass, shaped by an envelope.
std::function<double(double, double)> breath(double smoothing, std::function<double(double)> envelope) {
  // The state sits behind shared pointers because the lambda's own captures are const and
  // std::function may copy it; copies continue one sequence.
  auto noise = std::make_shared<Noise>();
  auto low = std::make_shared<double>(0.0);
  return [=](double, double u) {
    *low += smoothing * (noise->next() - *low);
    return *low * envelope(u);
  };
}

std::function<double(double, double)> thump(double f0, double f1, double sharpness) {
  return [=](double t, double u) {
    // f drops quickly and then settles: for 140 to 70 it is already about 73.5 a quarter of the
    // way through.
    const double f = f1 + (f0 - f1) * std::exp(-12 * u);
    return std::sin(2 * kPi * f * t) * decay(u, sharpness);
  };
}

std::vector<float> make(const std::string& name, int rate) {
  auto swell = [](double u) { return std::sin(kPi * u); };
  if (name == "lane_switch_1" || name == "lane_switch_2") {
    const bool up = name == "lane_switch_1";
    Clip c(rate, 0.2);
    c.add(0, 0.2, breath(0.25, swell));
    // Sharpness 0 makes decay a constant 1, so swell alone shapes the loudness.
    c.add(0, 0.2, [=](double t, double u) { return 0.25 * glide(up ? 420 : 640, up ? 640 : 420, 0.2, 0)(t, u) * swell(u); });
    return c.finish(0.45f);
  }
  if (name == "jump") {
    Clip c(rate, 0.28);
    c.add(0, 0.28, glide(280, 760, 0.28, 4, 0.3));
    return c.finish(0.5f);
  }
  if (name == "slide") {
    Clip c(rate, 0.45);
    // Rises over the first eighth, to 0.875, then falls in a line to 0.
    c.add(0, 0.45, breath(0.08, [](double u) { return std::min(1.0, u * 8) * (1 - u); }));
    return c.finish(0.45f);
  }
  if (name == "running") {
    // Two footfalls; the clip loops, so both fall well inside it.
    Clip c(rate, 0.5);
    // Steps at 0 and 0.25 in a 0.5 s clip keep the same spacing across the loop point.
    for (double at : {0.0, 0.25}) {
      c.add(at, 0.12, thump(140, 70, 7));
      c.add(at, 0.05, breath(0.5, [](double u) { return 0.3 * (1 - u); }));
    }
    return c.finish(0.35f, true);
  }
  if (name == "hit") {
    Clip c(rate, 0.4);
    c.add(0, 0.4, thump(160, 45, 5));
    c.add(0, 0.15, breath(0.3, [](double u) { return 0.8 * (1 - u); }));
    return c.finish(0.7f);
  }
  if (name == "boost") {
    Clip c(rate, 0.6);
    // The square root pulls the loudest moment forward to u = 0.25, or 0.15 s in.
    c.add(0, 0.6, [](double t, double u) { return glide(220, 1100, 0.6, 0, 0.4)(t, u) * std::sin(kPi * std::sqrt(u)); });
    c.add(0, 0.6, breath(0.2, [](double u) { return 0.4 * u * (1 - u) * 4; }));
    return c.finish(0.5f);
  }
  if (name == "fruit") {
    Clip c(rate, 0.32);
    c.add(0, 0.12, glide(880, 880, 0.12, 3, 0.25));
    c.add(0.08, 0.24, glide(1320, 1320, 0.24, 4, 0.25));
    return c.finish(0.45f);
  }
  if (name == "click") {
    Clip c(rate, 0.05);
    c.add(0, 0.05, glide(1500, 1100, 0.05, 6));
    return c.finish(0.4f);
  }
  if (name == "heart_beat") {
    // Both beats are over by 0.34 s; the rest is the pause before the loop repeats.
    Clip c(rate, 0.8);
    c.add(0, 0.14, thump(70, 45, 5));
    c.add(0.2, 0.14, thump(60, 40, 6));
    return c.finish(0.6f, true);
  }
  if (name == "birds") {
    Clip c(rate, 2.0);
    const double chirps[][2] = {{0.1, 3200}, {0.25, 3600}, {0.7, 2800}, {0.82, 3000}, {1.4, 3400}, {1.52, 3900}};
    for (const auto& ch : chirps) {
      const double f = ch[1];
      c.add(ch[0], 0.09, [f](double t, double u) {
        // Phase modulation that swings the pitch by 120 Hz either way, 30 times a second: the 3200
        // chirp moves between 3080 and 3320.
        return std::sin(2 * kPi * (f * t + 120 * std::sin(2 * kPi * 30 * t) / (2 * kPi * 30))) * std::sin(kPi * u);
      });
    }
    return c.finish(0.25f, true);
  }
  if (name == "pregame_ending") {
    Clip c(rate, 0.9);
    const double notes[] = {523.25, 659.25, 783.99, 1046.5};
    // The last note lasts 0.45 s though glide is told 0.2; that is harmless because with equal
    // frequencies the length term vanishes. It ends at 0.9, the clip's end.
    for (int i = 0; i < 4; ++i) c.add(0.15 * i, i == 3 ? 0.45 : 0.2, glide(notes[i], notes[i], 0.2, 3, 0.3));
    return c.finish(0.5f);
  }
  if (name == "coins") {
    // A shower of small chimes, rising: coins counted into the purse.
    Clip c(rate, 0.6);
    const double notes[] = {1318.5, 1568.0, 1975.5, 2637.0};
    for (int i = 0; i < 6; ++i) {
      const double f = notes[i % 4];
      c.add(0.07 * i, 0.25, glide(f, f, 0.25, 6, 0.2));
    }
    return c.finish(0.45f);
  }
  if (name == "error") {
    // Two low, buzzing steps down: a refusal.
    Clip c(rate, 0.32);
    auto buzz = [](double f) {
      // f is captured by value because the returned function outlives this call.
      return [f](double t, double u) {
        const double phase = 2 * kPi * f * t;
        return (std::sin(phase) + 0.5 * std::sin(3 * phase) + 0.25 * std::sin(5 * phase)) * std::min(1.0, u * 20) * (1 - u);
      };
    };
    c.add(0, 0.14, buzz(233.1));
    c.add(0.16, 0.16, buzz(174.6));
    return c.finish(0.5f);
  }
  if (name == "close") {
    Clip c(rate, 0.09);
    c.add(0, 0.09, glide(1100, 500, 0.09, 5));
    c.add(0, 0.05, breath(0.4, [](double u) { return 0.3 * (1 - u); }));
    return c.finish(0.35f);
  }
  // Any unmatched name ends here, so callers get a sound and not an empty buffer.
  Clip c(rate, 0.1);
  c.add(0, 0.1, glide(660, 660, 0.1, 5));
  return c.finish(0.3f);
}

// Note 69 is 440 Hz and each 12 steps double it, so 60 is about 261.6 Hz.
double midi(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A plucked note: a soft attack and an exponential tail, with one overtone.
std::function<double(double, double)> pluck(double f, double sharpness, double overtone) {
  return [=](double t, double u) {
    const double phase = 2 * kPi * f * t;
    // The attack is measured in seconds, full after 5 ms, so it is equally crisp on short and long
    // notes.
    return (std::sin(phase) + overtone * std::sin(2 * phase)) * std::min(1.0, t * 200) * decay(u, sharpness);
  };
}

// Four bars over four chords (MIDI roots and chord tones), `beats` to a bar at `bpm`.
struct Progression {
  int roots[4];
  int tones[4][3];
};

std::vector<float> makeMusic(const std::string& theme, int rate) {
  // Both loops are whole bars long and nothing rings past their end, so they repeat seamlessly.
  const Progression p{{48, 45, 41, 43}, {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}}};
  if (theme == "hub") {
    // Unhurried: a bass note and a slow arpeggio per bar at 84 beats a minute.
    const double beat = 60.0 / 84, bar = 4 * beat;
    Clip c(rate, 4 * bar);
    for (int b = 0; b < 4; ++b) {
      const double at = b * bar;
      c.add(at, bar * 0.95, pluck(midi(p.roots[b]), 3, 0.3));
      for (int k = 0; k < 8; ++k) {
        // Cycles through the three tones and jumps an octave halfway: the first bar plays 60, 64,
        // 67, 60, 76, 79, 72, 76.
        const int note = p.tones[b][k % 3] + (k >= 4 ? 12 : 0);
        c.add(at + k * beat / 2, beat * 0.5, [=](double t, double u) { return 0.35 * pluck(midi(note), 5, 0.1)(t, u); });
      }
    }
    return c.finish(0.35f, true);
  }
  if (theme == "boot") {
    // A welcome: slow chords swelling under the logo, two bars of 72 beats a minute each.
    const double beat = 60.0 / 72, bar = 4 * beat;
    Clip c(rate, 4 * bar);
    for (int b = 0; b < 4; ++b) {
      const double at = b * bar;
      c.add(at, bar * 0.97, pluck(midi(p.roots[b] - 12), 2, 0.25));
      for (int k = 0; k < 3; ++k) {
        const int note = p.tones[b][k];
        // Each tone enters a third of a beat after the one before and is shortened by as much, so
        // all three stop together at 0.9 of the bar.
        c.add(at + k * beat / 3, bar * 0.9 - k * beat / 3, [=](double t, double u) { return 0.3 * pluck(midi(note), 1.5, 0.15)(t, u); });
      }
      c.add(at + 2 * beat, beat * 1.5, [=](double t, double u) { return 0.2 * pluck(midi(p.tones[b][2] + 12), 4, 0.2)(t, u); });
    }
    return c.finish(0.35f, true);
  }
  if (theme == "run") {
    // Driving: a kick on every beat, an offbeat hat, an eighth-note bass and a lead at 128.
    const double beat = 60.0 / 128, bar = 4 * beat;
    Clip c(rate, 4 * bar);
    // Indices into a bar's three chord tones, so each must stay within 0 to 2.
    const int lead[8] = {0, 2, 1, 2, 0, 1, 2, 1};
    for (int b = 0; b < 4; ++b) {
      const double at = b * bar;
      for (int k = 0; k < 4; ++k) {
        c.add(at + k * beat, beat * 0.6, thump(150, 50, 8));
        c.add(at + (k + 0.5) * beat, beat * 0.2, breath(0.9, [](double u) { return 0.25 * (1 - u); }));
      }
      // The bass alternates between two octaves, 36 and 48 in the first bar.
      for (int k = 0; k < 8; ++k)
        c.add(at + k * beat / 2, beat * 0.45, [=](double t, double u) { return 0.5 * pluck(midi(p.roots[b] - 12 + (k % 2) * 12), 6, 0.5)(t, u); });
      for (int k = 0; k < 8; ++k) {
        const int note = p.tones[b][lead[k]] + 12;
        c.add(at + k * beat / 2, beat * 0.4, [=](double t, double u) { return 0.22 * pluck(midi(note), 7, 0.4)(t, u); });
      }
    }
    return c.finish(0.4f, true);
  }
  // An unknown theme gives an empty buffer, unlike make, which falls back to a tone.
  return {};
}

}  // namespace

const std::vector<std::string>& knownClips() {
  // Kept by hand in step with the names make compares against; a name listed only here would get
  // the fallback tone.
  static const std::vector<std::string> names = {"lane_switch_1", "lane_switch_2", "jump",  "slide", "running",
                                                 "hit",           "boost",         "fruit", "click", "close",
                                                 "coins",         "error",         "birds", "heart_beat",
                                                 "pregame_ending"};
  return names;
}

std::vector<float> synthesiseClip(const std::string& name, int sampleRate) { return make(name, sampleRate); }

const std::vector<std::string>& musicThemes() {
  static const std::vector<std::string> themes = {"boot", "hub", "run"};
  return themes;
}

std::vector<float> synthesiseMusic(const std::string& theme, int sampleRate) { return makeMusic(theme, sampleRate); }

std::string musicForScene(int scene) {
  // These strings must match the themes makeMusic tests for.
  if (scene == kBootScene) return "boot";
  if (scene == kHubScene) return "hub";
  if (scene == kEndlessScene || scene == kRaceScene) return "run";
  return "";
}

std::vector<float> resample(const std::vector<float>& samples, float pitch) {
  // Written as a negated comparison so that a NaN pitch is also caught; the samples then come back
  // unchanged.
  if (samples.empty() || !(pitch > 0.01f)) return samples;
  const size_t length = static_cast<size_t>(static_cast<double>(samples.size()) / pitch);
  std::vector<float> out(std::max<size_t>(length, 1));
  for (size_t i = 0; i < out.size(); ++i) {
    // Reads between samples by linear interpolation: at pitch 1.5, output 3 falls at 4.5 and is
    // the mean of samples 4 and 5.
    const double at = static_cast<double>(i) * pitch;
    const size_t k = static_cast<size_t>(at);
    const double f = at - static_cast<double>(k);
    const float a = samples[std::min(k, samples.size() - 1)];
    // The clamp holds the last sample when the neighbour lies past the end: 1000 samples at pitch
    // 0.5 finish at 999.5, which would need sample 1000.
    const float b = samples[std::min(k + 1, samples.size() - 1)];
    out[i] = static_cast<float>(a + (b - a) * f);
  }
  return out;
}

}  // namespace duelrun::view
