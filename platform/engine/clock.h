// The App's clocks in whole microseconds: the frame clock (unscaled) and game time
// (scaled by the time scale, stopped at 0), with the fixed step of 0.02 s.
#pragma once

#include <cstdint>

namespace duelrun::engine {

constexpr int64_t kMicrosPerSecond = 1'000'000;
inline int64_t toMicros(double seconds) { return static_cast<int64_t>(seconds * 1e6 + (seconds >= 0 ? 0.5 : -0.5)); }
inline double toSeconds(int64_t micros) { return static_cast<double>(micros) / 1e6; }

class Clock {
 public:
  // Game time in seconds (scaled). During a fixed step: the time of that step.
  double time() const { return toSeconds(inFixedStep_ ? fixedMicros_ : gameMicros_); }
  // Game-time length of the current frame (the fixed step inside fixed updates).
  double deltaTime() const { return inFixedStep_ ? fixedDeltaTime() : toSeconds(deltaMicros_); }
  double unscaledTime() const { return toSeconds(frameMicros_); }
  double unscaledDeltaTime() const { return toSeconds(unscaledDeltaMicros_); }
  double fixedDeltaTime() const { return toSeconds(kFixedStepMicros); }
  double timeScale() const { return timeScale_; }
  void setTimeScale(double scale) {
    scale = scale < 0 ? 0 : scale;
    if (scale == timeScale_) return;
    timeScale_ = scale;
    scaleStartGameMicros_ = gameMicros_;
    unscaledSinceScale_ = 0;
  }
  int64_t frameCount() const { return frameCount_; }
  int64_t gameMicros() const { return gameMicros_; }
  int64_t frameMicros() const { return frameMicros_; }
  int64_t fixedMicros() const { return fixedMicros_; }
  int64_t fixedSteps() const { return fixedSteps_; }

  static constexpr int64_t kFixedStepMicros = 20'000;
  static constexpr int kMaxFixedStepsPerFrame = 8;

 private:
  friend class App;
  int64_t frameMicros_ = 0;
  int64_t unscaledDeltaMicros_ = 0;
  int64_t gameMicros_ = 0;
  int64_t deltaMicros_ = 0;
  int64_t fixedMicros_ = 0;  // game time reached by fixed steps
  int64_t fixedSteps_ = 0;
  int64_t frameCount_ = -1;
  double timeScale_ = 1.0;
  bool inFixedStep_ = false;
  // Game time is scaled from the last scale change as a whole, so rounding each
  // frame to whole microseconds never accumulates.
  int64_t scaleStartGameMicros_ = 0;
  int64_t unscaledSinceScale_ = 0;
};

}  // namespace duelrun::engine
