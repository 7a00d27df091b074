// Timed routines: C++20 coroutines owned by a component and resumed by the App
// between frames. A routine is a member function returning `Routine`.
//
// Rules (tested in tests/engine/routine_test.cpp):
// - Starting a routine runs its body at once up to its first await.
// - `co_await WaitForSeconds(d)` resumes in the first frame whose game time is at
//   least the start plus d, after that frame's updates. Game time stops while the
//   time scale is 0. `WaitRealtime(d)` counts the frame clock instead.
// - `NextFrame()` resumes in the next frame's routine phase; `EndOfFrame()` at the end
//   of the current frame; `WaitUntil(pred)` in the first later frame where pred holds.
// - A stopped routine is never resumed. A routine that stops itself (or all routines
//   of its owner) runs on to its next await; its frame is destroyed only once it is
//   suspended, never while running.
// - An exception escaping a step is logged and ends only that routine.
// - Routines of an object that is deactivated or destroyed stop; switching the owning
//   component off does not stop them.
#pragma once

#include "platform/engine/std_compat.h"
#include <cstdint>
#include <exception>
#include <functional>

namespace duelrun::engine {

class App;

// When a suspended routine may resume.
struct RoutineWait {
  enum class Kind { None, GameTime, Realtime, NextFrame, EndOfFrame, Until };
  Kind kind = Kind::None;
  int64_t untilMicros = 0;  // GameTime / Realtime deadline
  int64_t frame = 0;        // NextFrame / Until: resume in a frame after this one
  std::function<bool()> predicate;
};

class Routine {
 public:
  struct promise_type {
    RoutineWait wait;
    App* app = nullptr;
    std::exception_ptr error;
    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(o.handle_) { o.handle_ = {}; }
  Routine& operator=(Routine&& o) noexcept;
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine();

  // Hands the coroutine over to the scheduler.
  Handle release() {
    Handle h = handle_;
    handle_ = {};
    return h;
  }

 private:
  Handle handle_{};
};

// Handle of a started routine; empty (id 0) when none.
struct RoutineHandle {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  friend bool operator==(RoutineHandle, RoutineHandle) = default;
};

// Awaitables. Each records in the promise what the scheduler must wait for.
struct WaitForSeconds {
  double seconds;
  explicit WaitForSeconds(double s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

struct WaitRealtime {
  double seconds;
  explicit WaitRealtime(double s) : seconds(s) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

struct EndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

struct WaitUntil {
  std::function<bool()> predicate;
  explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h);
  void await_resume() const noexcept {}
};

}  // namespace duelrun::engine
