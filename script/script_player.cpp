/*
 * Releases a script's actions as the clock reaches them and shapes them into one frame of input
 * per call. frame starts the sections whose scene has opened, sorts due actions into held keys,
 * the touch queue or the command list, then emits at most one touch. sceneOpened has to come
 * before the frame that serves as the section's zero, and takeCommands after the frame that
 * collected the commands.
 */
#include "script/script_player.h"

#include <algorithm>
#include <string>
#include <utility>

namespace duelrun::script {

using engine::Touch;
using engine::TouchPhase;
using engine::Vec2;

namespace {
constexpr Vec2 kCentre{540, 960};
}

ScriptPlayer::ScriptPlayer(std::vector<Section> sections) {
  for (auto& s : sections) {
    const double base = s.scene < 0 ? 0.0 : -1.0;
    sections_.push_back(Running{std::move(s), base, 0});
  }
}

void ScriptPlayer::sceneOpened(int buildIndex) { openedScenes_.push_back(buildIndex); }

bool ScriptPlayer::finished() const {
  for (auto& r : sections_)
    if (r.next < r.section.actions.size()) return false;
  return touchQueue_.empty() && gesture_.empty() && commands_.empty();
}

void ScriptPlayer::startGesture(const Action& a) {
  auto at = [](Vec2 p, TouchPhase phase) { return Touch{0, phase, p}; };
  if (a.verb == "tap") {
    held_ = false;
    gesture_ = {at(kCentre, TouchPhase::Began), at(kCentre, TouchPhase::Ended)};
  } else if (a.verb == "swipe") {
    held_ = false;
    Vec2 step{};
    const std::string& d = a.args[0];
    if (d == "left") step = {-50, 0};
    if (d == "right") step = {50, 0};
    if (d == "up") step = {0, 50};
    if (d == "down") step = {0, -50};
    gesture_ = {at(kCentre, TouchPhase::Began), at(kCentre + step, TouchPhase::Moved),
                at(kCentre + step + step, TouchPhase::Moved), at(kCentre + step + step, TouchPhase::Ended)};
  } else {  // touch begin|move|end X Y
    const Vec2 p{std::stof(a.args[1]), std::stof(a.args[2])};
    const std::string& phase = a.args[0];
    const TouchPhase ph = phase == "begin" ? TouchPhase::Began : phase == "move" ? TouchPhase::Moved : TouchPhase::Ended;
    // After begin or move the finger stays down at p, and frames without a gesture report it as
    // Stationary until an end, tap or swipe clears held_.
    held_ = ph != TouchPhase::Ended;
    heldAt_ = p;
    gesture_ = {at(p, ph)};
  }
}

engine::InputFrame ScriptPlayer::frame(double clock) {
  engine::InputFrame out;
  // Sections waiting for a scene start with this frame.
  for (int scene : std::exchange(openedScenes_, {}))
    for (auto& r : sections_)
      if (r.section.scene == scene && r.base < 0) {
        r.base = clock;
        // One opening starts one section, so a second section for the same scene waits for the
        // next opening.
        break;
      }
  constexpr double kEpsilon = 1e-9;
  for (auto& r : sections_) {
    if (r.base < 0) continue;
    auto& actions = r.section.actions;
    // The epsilon lets in an action that rounding puts just after the clock.
    while (r.next < actions.size() && r.base + actions[r.next].time <= clock + kEpsilon) {
      const Action& a = actions[r.next++];
      if (a.verb == "space")
        out.keysHeld.insert(engine::Key::Space);
      else if (a.verb == "swipe" || a.verb == "tap" || a.verb == "touch")
        touchQueue_.push_back(a);
      else
        commands_.push_back(a);
    }
  }
  // With a swipe and then a tap due together, the swipe fills frames 1 to 4 and the tap frames 5
  // and 6.
  if (gesture_.empty() && !touchQueue_.empty()) {
    startGesture(touchQueue_.front());
    touchQueue_.pop_front();
  }
  if (!gesture_.empty()) {
    out.touches.push_back(gesture_.front());
    gesture_.pop_front();
  } else if (held_) {
    out.touches.push_back(Touch{0, TouchPhase::Stationary, heldAt_});
  }
  return out;
}

}  // namespace duelrun::script
