/*
 * Keeps named parameters and lets them start timed clips. The setters only record values; update()
 * first ends a clip whose time is up and sends its event to the object's components, then looks
 * through clips_ for parameters that start a new one. A change therefore has no effect until the
 * next update().
 */
#include "platform/engine/animator.h"

#include "platform/engine/app.h"

namespace duelrun::engine {

// Creates the parameter on first use. The latest setter decides its kind, which update() relies
// on.
Animator::Parameter& Animator::param(std::string_view name, Kind kind) {
  auto it = params_.find(std::string(name));
  if (it == params_.end()) it = params_.emplace(std::string(name), Parameter{kind}).first;
  it->second.kind = kind;
  return it->second;
}

void Animator::setBool(std::string_view name, bool value) { param(name, Kind::Bool).b = value; }
void Animator::setFloat(std::string_view name, float value) { param(name, Kind::Float).f = value; }
void Animator::setInteger(std::string_view name, int value) { param(name, Kind::Int).i = value; }
void Animator::setTrigger(std::string_view name) { param(name, Kind::Trigger).b = true; }
void Animator::resetTrigger(std::string_view name) { param(name, Kind::Trigger).b = false; }

bool Animator::getBool(std::string_view name) const {
  auto it = params_.find(std::string(name));
  return it != params_.end() && it->second.b;
}
float Animator::getFloat(std::string_view name) const {
  auto it = params_.find(std::string(name));
  return it == params_.end() ? 0.0f : it->second.f;
}
int Animator::getInteger(std::string_view name) const {
  auto it = params_.find(std::string(name));
  return it == params_.end() ? 0 : it->second.i;
}
bool Animator::triggerSet(std::string_view name) const { return getBool(name); }

void Animator::update() {
  const double now = app().time().time();
  if (!playing_.empty() && now >= clipEnds_) {
    playing_.clear();
    if (!pendingEvent_.empty()) {
      // Emptied before the handlers run, so the event is sent once.
      const std::string event = std::exchange(pendingEvent_, {});
      for (Component* c : gameObject().getComponents<Component>())
        app().guarded("animation event", [&] { c->onAnimationEvent(event); });
    }
  }
  for (const TriggerClip& clip : clips_) {
    auto it = params_.find(clip.trigger);
    if (it == params_.end()) continue;
    // A bool starts its clip only on turning true; held true, it must be seen false by an update()
    // before it can start again.
    if (it->second.kind == Kind::Bool) {
      bool& seen = boolsSeen_[clip.trigger];
      const bool rising = it->second.b && !seen;
      seen = it->second.b;
      if (!rising) continue;
    } else if (it->second.kind != Kind::Trigger || !it->second.b) {
      continue;
    } else {
      it->second.b = false;  // consumed; a later set plays the clip again
    }
    // Replaces a clip still playing, along with its unsent event.
    playing_ = clip.clip;
    // A length of 2 at speed 2 lasts 1 second; zero or negative speed counts as 1.
    playingLength_ = clip.length / (speed > 0 ? speed : 1.0f);
    clipEnds_ = now + playingLength_;
    pendingEvent_ = clip.event;
  }
}

}  // namespace duelrun::engine
