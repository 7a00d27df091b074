// A phone with the runner test scene (or the endless run) and helpers to feed it
// touches frame by frame at 60 fps.
#pragma once

#include <string>
#include <vector>

#include "content/content.h"
#include "game/scene_index.h"
#include "platform/engine/app.h"
#include "runner/runner_controller.h"
#include "runner/swipe_input.h"

namespace duelrun::testing {

class RunnerRig {
 public:
  static constexpr int kFps = 60;

  explicit RunnerRig(int scene = kRunnerTestScene, uint64_t seed = 1) : app(engine::AppConfig{seed, {}, "phone0"}) {
    content::install(app);
    app.prefs().setInt("Selected_Character", 1);
    app.scenes().loadNow(scene);
    frame();  // the runner starts
  }

  engine::GameObject& runner() { return *app.findWithTag("Player"); }
  TPC& tpc() { return *runner().getComponent<TPC>(); }
  engine::Animator& anim() { return *runner().getComponent<engine::Animator>(); }
  engine::CapsuleCollider& capsule() { return *runner().getComponent<engine::CapsuleCollider>(); }
  double now() const { return engine::toSeconds(clock_); }

  void frame(const engine::InputFrame& in = {}) {
    app.frame(clock_, in);
    ++k_;
    clock_ = k_ * 1'000'000 / kFps;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void runFor(double seconds) {
    const int64_t until = clock_ + engine::toMicros(seconds);
    while (clock_ < until) frame();
  }
  // Runs until the runner stands on the floor with no action running.
  void settle() {
    for (int i = 0; i < 200 && !(tpc().PLayerOnGround && !tpc().isRunning(tpc().Movement_Routine)); ++i) frame();
  }
  void touch(engine::TouchPhase phase, engine::Vec2 at) {
    engine::InputFrame in;
    in.touches.push_back({0, phase, at});
    frame(in);
  }
  // Four frames: down at the centre, 50 px and 100 px that way, release.
  void swipe(const std::string& dir) {
    const engine::Vec2 c{540, 960};
    const engine::Vec2 d = dir == "left" ? engine::Vec2{-50, 0}
                           : dir == "right" ? engine::Vec2{50, 0}
                           : dir == "up"    ? engine::Vec2{0, 50}
                                            : engine::Vec2{0, -50};
    touch(engine::TouchPhase::Began, c);
    touch(engine::TouchPhase::Moved, c + d);
    touch(engine::TouchPhase::Moved, c + d + d);
    touch(engine::TouchPhase::Ended, c + d + d);
  }
  std::vector<std::string> sounds() {
    std::vector<std::string> out;
    for (auto& s : app.audio().drainStarted()) out.push_back(s.clip);
    return out;
  }

  engine::App app;

 private:
  int64_t k_ = 0;
  int64_t clock_ = 0;
};

}  // namespace duelrun::testing
