// Helpers shared by the engine tests: a manual frame clock, a trace of callbacks,
// a log catcher and a scratch data directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/app.h"

namespace duelrun::engine::testing {

using Trace = std::vector<std::string>;

// Frame clock of frame k at `fps` frames per second, rounded to whole microseconds.
inline int64_t frameClock(int64_t k, int64_t fps = 60) { return (k * kMicrosPerSecond + fps / 2) / fps; }

// Runs frames 0, 1, 2, ... of an App at a fixed rate.
class Frames {
 public:
  explicit Frames(App& app, int64_t fps = 60) : app_(app), fps_(fps) {}
  // Runs the next frame and returns its index.
  int64_t next(const InputFrame& input = {}) {
    app_.frame(frameClock(k_, fps_), input);
    return k_++;
  }
  void run(int n) {
    for (int i = 0; i < n; ++i) next();
  }
  // Index of the frame that runs next.
  int64_t upcoming() const { return k_; }

 private:
  App& app_;
  int64_t fps_;
  int64_t k_ = 0;
};

// Records every callback as "<label> <event>".
class Probe : public Component {
 public:
  Probe(Trace& trace, std::string label) : trace_(&trace), label_(std::move(label)) {}
  void awake() override { note("awake"); }
  void start() override { note("start"); }
  void onEnable() override { note("enable"); }
  void onDisable() override { note("disable"); }
  void update() override { note("update"); }
  void fixedUpdate() override { note("fixed"); }
  void lateUpdate() override { note("late"); }
  void onDestroy() override { note("destroy"); }
  void onCollisionEnter(const Collision& c) override { note("collide " + c.gameObject->name()); }
  void onTriggerEnter(Collider& c) override { note("enter " + c.gameObject().name()); }
  void onTriggerStay(Collider& c) override { note("stay " + c.gameObject().name()); }
  void onTriggerExit(Collider& c) override { note("exit " + c.gameObject().name()); }
  void note(const std::string& event) { trace_->push_back(label_ + " " + event); }

 private:
  Trace* trace_;
  std::string label_;
};

// Names a parameterised case after its `name` field.
struct CaseName {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& p) const {
    return p.param.name;
  }
};

// A component whose callbacks are set by the test.
class Hooks : public Component {
 public:
  std::function<void()> onAwake, onStart, onUpdate, onFixed, onLate, onDestroyed;
  std::function<void(Collider&)> onEnter;
  void awake() override { call(onAwake); }
  void start() override { call(onStart); }
  void update() override { call(onUpdate); }
  void fixedUpdate() override { call(onFixed); }
  void lateUpdate() override { call(onLate); }
  void onDestroy() override { call(onDestroyed); }
  void onTriggerEnter(Collider& c) override {
    if (onEnter) onEnter(c);
  }

 private:
  static void call(const std::function<void()>& f) {
    if (f) f();
  }
};

inline int countOf(const Trace& trace, const std::string& entry) {
  return static_cast<int>(std::count(trace.begin(), trace.end(), entry));
}

// Keeps an App's log lines off stderr and available to the test.
struct LogCatcher {
  std::vector<std::string> errors;
  explicit LogCatcher(App& app) {
    app.log().setSink([this](LogLevel level, std::string_view text) {
      if (level == LogLevel::Error) errors.emplace_back(text);
    });
  }
};

// A fresh directory under the system temp dir, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("duelrun-engine-") + info->test_suite_name() + "-" + info->name();
    name += '-';
    name += std::to_string(::getpid());
    std::replace(name.begin(), name.end(), '/', '_');
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace duelrun::engine::testing
