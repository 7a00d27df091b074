#include "sim/autopilot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "race/race_level_manager.h"
#include "runner/runner_core.h"

namespace duelrun::sim {

using engine::Touch;
using engine::TouchPhase;
using engine::Vec2;

namespace {

constexpr Vec2 kCentre{540, 960};
constexpr float kLaneHalfWidth = 0.6f;  // the runner's half width and a margin
constexpr float kLowTop = 1.5f;         // obstacles up to this height are jumped
constexpr float kHighBottom = 3.0f;     // obstacles from this height up are slid under

enum class Kind { Low, High, Tall };

struct Threat {
  float nearZ, farZ;
  Kind kind;
};

Kind classify(const engine::Bounds& b) {
  if (b.max.y <= kLowTop) return Kind::Low;
  if (b.min.y >= kHighBottom) return Kind::High;
  return Kind::Tall;
}

// Obstacles in `lane` whose far end is ahead of `z`, nearest first.
std::vector<Threat> threatsIn(engine::App& app, int lane, float z, float lookahead) {
  std::vector<Threat> out;
  const float x = RunnerCore::kLaneX[lane];
  for (engine::GameObject* o : app.findAllWithTag("OBS")) {
    auto* box = o->getComponent<engine::BoxCollider>();
    if (!box || !box->enabled()) continue;
    const engine::Bounds b = box->bounds();
    if (b.max.x < x - kLaneHalfWidth || b.min.x > x + kLaneHalfWidth) continue;
    if (b.max.z < z - 0.6f || b.min.z > z + lookahead) continue;
    out.push_back({b.min.z, b.max.z, classify(b)});
  }
  // A total order, so that obstacles starting at the same place come in one order everywhere.
  std::sort(out.begin(), out.end(), [](const Threat& a, const Threat& b) {
    return std::tie(a.nearZ, a.farZ, a.kind) < std::tie(b.nearZ, b.farZ, b.kind);
  });
  return out;
}

// How soon a lane forces a dodge other than a jump or slide: the distance to its first
// tall obstacle (infinite if none in view).
float clearAhead(const std::vector<Threat>& threats, float z) {
  for (const Threat& t : threats)
    if (t.kind == Kind::Tall) return std::max(0.0f, t.nearZ - z);
  return std::numeric_limits<float>::infinity();
}

}  // namespace

void Autopilot::queue(Move move) {
  auto at = [](Vec2 p, TouchPhase phase) { return Touch{0, phase, p}; };
  Vec2 d{};
  switch (move) {
    case Move::Left: d = {-50, 0}; break;
    case Move::Right: d = {50, 0}; break;
    case Move::Up: d = {0, 50}; break;
    case Move::Down: d = {0, -50}; break;
    case Move::DoubleTap:
      gesture_ = {at(kCentre, TouchPhase::Began), at(kCentre, TouchPhase::Ended), at(kCentre, TouchPhase::Began),
                  at(kCentre, TouchPhase::Ended)};
      return;
    case Move::None: return;
  }
  gesture_ = {at(kCentre, TouchPhase::Began), at(kCentre + d, TouchPhase::Moved),
              at(kCentre + d + d, TouchPhase::Moved), at(kCentre + d + d, TouchPhase::Ended)};
}

Autopilot::Move Autopilot::decide(engine::App& app) {
  // In the race the phone's own runner, not the copy of the opponent's.
  engine::GameObject* player = nullptr;
  if (engine::GameObject* holder = app.findWithTag("MGLM"))
    if (auto* race = holder->getComponent<MultiplayerGameLevelManger>()) player = race->MyPlayer.get();
  if (!player) player = app.findWithTag("Player");
  RunnerCore* tpc = player ? player->getComponent<RunnerCore>() : nullptr;
  if (!tpc || !tpc->isActiveAndEnabled() || !tpc->Executed) return Move::None;
  const float z = player->transform().position().z;
  const float front = z + 0.5f;
  const float speed = std::max(1.0f, (tpc->Speed + (tpc->BoostActive ? tpc->MaxBoostSpeed : 1)) * tpc->SpeedController);
  const float lookahead = std::max(30.0f, speed * 1.4f);
  const int lane = tpc->Lane;

  std::vector<Threat> lanes[3];
  float clear[3];
  for (int l = 0; l < 3; ++l) {
    lanes[l] = threatsIn(app, l, z, lookahead);
    clear[l] = clearAhead(lanes[l], z);
  }
  const auto* animator = tpc->animator();
  const bool sliding = animator && animator->getBool(RunnerCore::Slide_01);

  // Anything the runner meets before a lane change could take it out of the way (the
  // glide, and a change stands a sliding runner up).
  auto imminent = [&](int l) {
    for (const Threat& t : lanes[l])
      if (t.farZ > z - 0.8f && t.nearZ < front + speed * 0.2f + 1) return true;
    return false;
  };

  // Change lane when a tall obstacle comes within reach in this lane.
  if (clear[lane] < speed * 0.75f && (!imminent(lane) || clear[lane] < speed * 0.2f + 1)) {
    int best = lane;
    for (int l : {lane - 1, lane + 1})
      if (l >= 0 && l <= 2 && clear[l] > clear[best] + 1 && !imminent(l)) best = l;
    if (best != lane) return best < lane ? Move::Left : Move::Right;
    // Both neighbours are worse: head for the lane beyond if it is clear.
    const int far = lane == 0 ? 2 : (lane == 2 ? 0 : -1);
    if (far >= 0 && clear[far] > clear[lane] + 1 && clear[1] > 2 && !imminent(1)) return far < lane ? Move::Left : Move::Right;
  }

  // Jump or slide for the nearest low or high obstacle in this lane.
  for (const Threat& t : lanes[lane]) {
    if (t.farZ < z - 0.6f) continue;
    const float d = t.nearZ - front;
    if (t.kind == Kind::Low) {
      if (tpc->PLayerOnGround && d < speed * 0.22f + 0.8f && d > -0.2f) return Move::Up;
    } else if (t.kind == Kind::High) {
      if (!sliding && d < speed * 0.3f + 0.5f) return Move::Down;
    }
    break;
  }

  // Boost at full stamina when the road ahead is quiet.
  if (tpc->CurrentStamina >= tpc->MaxStamina && !tpc->BoostActive && tpc->PLayerOnGround &&
      (lanes[lane].empty() || lanes[lane].front().nearZ - front > speed * 1.2f) && clear[lane] > speed * 2)
    return Move::DoubleTap;
  return Move::None;
}

engine::InputFrame Autopilot::frame(engine::App& app) {
  engine::InputFrame out;
  if (gesture_.empty() && !stopped_) {
    if (cooldown_ > 0) {
      --cooldown_;
    } else {
      Move m = decide(app);
      if (m != Move::None && m != Move::DoubleTap) {
        const float z = [&] {
          engine::GameObject* holder = app.findWithTag("MGLM");
          auto* race = holder ? holder->getComponent<MultiplayerGameLevelManger>() : nullptr;
          engine::GameObject* p = race && race->MyPlayer ? race->MyPlayer.get() : app.findWithTag("Player");
          return p ? p->transform().position().z : 0.0f;
        }();
        if (z < blindUntilZ_) {
          m = Move::None;
        } else if (skill_ < 1 && misses_.unit() >= skill_) {
          blindUntilZ_ = z + 8;
          m = Move::None;
        }
      }
      queue(m);
      // Let a lane change settle before judging the new lane.
      if (m == Move::Left || m == Move::Right) cooldown_ = 4;
    }
  }
  if (!gesture_.empty()) {
    out.touches.push_back(gesture_.front());
    gesture_.pop_front();
  }
  return out;
}

}  // namespace duelrun::sim
