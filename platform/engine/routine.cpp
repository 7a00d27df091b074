/*
 * Owns coroutine frames and turns each awaited object into a wait condition stored in the
 * routine's promise. Nothing is resumed here; the conditions are only recorded for a scheduler to
 * read. All waits except EndOfFrame read the clock through the promise's app, which must be set
 * before the body first runs.
 */
#include "platform/engine/routine.h"

#include "platform/engine/app.h"

namespace duelrun::engine {

Routine& Routine::operator=(Routine&& o) noexcept {
  if (this != &o) {
    // The frame held so far is destroyed first, or it would leak.
    if (handle_) handle_.destroy();
    handle_ = o.handle_;
    o.handle_ = {};
  }
  return *this;
}

Routine::~Routine() {
  if (handle_) handle_.destroy();
}

void WaitForSeconds::await_suspend(Routine::Handle h) const {
  auto& p = h.promise();
  p.wait.kind = RoutineWait::Kind::GameTime;
  p.wait.untilMicros = p.app->time().gameMicros() + toMicros(seconds);
}

void WaitRealtime::await_suspend(Routine::Handle h) const {
  auto& p = h.promise();
  p.wait.kind = RoutineWait::Kind::Realtime;
  p.wait.untilMicros = p.app->time().frameMicros() + toMicros(seconds);
}

void NextFrame::await_suspend(Routine::Handle h) const {
  auto& p = h.promise();
  p.wait.kind = RoutineWait::Kind::NextFrame;
  p.wait.frame = p.app->time().frameCount();
}

void EndOfFrame::await_suspend(Routine::Handle h) const { h.promise().wait.kind = RoutineWait::Kind::EndOfFrame; }

void WaitUntil::await_suspend(Routine::Handle h) {
  auto& p = h.promise();
  p.wait.kind = RoutineWait::Kind::Until;
  p.wait.frame = p.app->time().frameCount();
  p.wait.predicate = std::move(predicate);
}

}  // namespace duelrun::engine
