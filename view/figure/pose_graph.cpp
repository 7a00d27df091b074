// The states of the graph, highest priority first: the hit (then lying), the race's
// after-hit stagger, idle before the run starts, a roll, the slide, the air (take-off,
// airborne, side-jump), the landing, a side-step (a lean over the run) and the run.
// The opponent's copy knows only where it is and whether it is on the ground: its run
// rate follows its forward speed and its lean its sideways speed.
#include "view/figure/pose_graph.h"

#include <algorithm>
#include <cmath>

namespace duelrun::figure {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 2 * kPi;
// Off the ground this long before the air pose shows: the sensor drops out for a
// step when it leaves any trigger.
constexpr double kAirAfter = 0.05;
constexpr double kTakeOffSeconds = 0.18, kLandSeconds = 0.22, kLandAfterAir = 0.15;
// The streamed copy's speeds settle over this long; a lane change's glide peaks at
// about kFullLean units a second sideways.
constexpr float kSpeedSettle = 0.15f, kFullLean = 10.0f;
constexpr float kStreamedBaseSpeed = 15.0f, kStreamedBaseRun = 0.8f;

float smooth(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Within a half turn of zero: a full turn of a roll looks like none.
float unwound(float a) { return a - kTwoPi * std::round(a / kTwoPi); }

Pose idlePose(float t) {
  Pose p;
  const float breath = std::sin(kTwoPi * 0.4f * t);
  p.torsoPitch = 0.03f + 0.02f * breath;
  p.headPitch = 0.02f * breath;
  p.armOut[0] = p.armOut[1] = 0.14f + 0.02f * breath;
  p.elbow[0] = p.elbow[1] = 0.25f;
  p.hip[0] = 0.04f;
  p.hip[1] = -0.04f;
  p.knee[0] = p.knee[1] = 0.06f;
  return p;
}

Pose staggerPose(float t) {
  Pose p;
  const float wobble = std::sin(kTwoPi * 3 * t);
  p.bodyPitch = -0.22f;
  p.bodyLean = 0.12f * wobble;
  p.torsoPitch = -0.15f;
  p.headPitch = -0.15f;
  p.shoulder[0] = 1.5f + 0.3f * wobble;
  p.shoulder[1] = 1.7f - 0.3f * wobble;
  p.armOut[0] = p.armOut[1] = 0.9f;
  p.elbow[0] = p.elbow[1] = 0.5f;
  p.hip[0] = -0.45f;
  p.knee[0] = 0.6f;
  p.hip[1] = 0.35f;
  p.knee[1] = 0.35f;
  return p;
}

Pose lyingPose() {
  Pose p;
  p.bodyPitch = -kPi / 2;
  p.headPitch = 0.1f;
  p.shoulder[0] = 0.1f;
  p.shoulder[1] = -0.1f;
  p.armOut[0] = p.armOut[1] = 1.25f;
  p.elbow[0] = p.elbow[1] = 0.3f;
  p.hip[0] = 0.15f;
  p.knee[0] = 0.35f;
  p.hip[1] = 0.05f;
  p.knee[1] = 0.1f;
  p.hipOut[0] = p.hipOut[1] = 0.18f;
  return p;
}

Pose airPose(float t) {
  Pose p;
  const float kick = 0.1f * std::sin(kTwoPi * 1.5f * t);
  p.torsoPitch = 0.15f;
  p.headPitch = -0.1f;
  p.shoulder[0] = 1.5f + kick;
  p.shoulder[1] = 1.3f - kick;
  p.armOut[0] = p.armOut[1] = 0.6f;
  p.elbow[0] = p.elbow[1] = 0.6f;
  p.hip[0] = 1.05f;
  p.knee[0] = 1.7f;
  p.hip[1] = 0.55f;
  p.knee[1] = 1.9f;
  p.grounded = 0;
  return p;
}

Pose takeOffPose() {
  Pose p;
  p.torsoPitch = 0.25f;
  p.shoulder[0] = 1.4f;
  p.shoulder[1] = -0.5f;
  p.elbow[0] = p.elbow[1] = 1.0f;
  p.hip[0] = 1.25f;
  p.knee[0] = 1.4f;
  p.hip[1] = -0.35f;
  p.knee[1] = 0.15f;
  p.grounded = 0;
  return p;
}

Pose landPose() {
  Pose p;
  p.torsoPitch = 0.5f;
  p.headPitch = -0.35f;
  p.shoulder[0] = p.shoulder[1] = 0.6f;
  p.armOut[0] = p.armOut[1] = 0.6f;
  p.elbow[0] = p.elbow[1] = 0.7f;
  p.hip[0] = p.hip[1] = 1.2f;
  p.knee[0] = p.knee[1] = 2.0f;
  return p;
}

Pose rollPose(int direction, float progress) {
  Pose p;
  p.torsoPitch = 0.95f;
  p.headPitch = 0.6f;
  p.shoulder[0] = p.shoulder[1] = 1.3f;
  p.armOut[0] = p.armOut[1] = 0.2f;
  p.elbow[0] = p.elbow[1] = 1.9f;
  p.hip[0] = p.hip[1] = 2.25f;
  p.knee[0] = p.knee[1] = 2.55f;
  p.spin = static_cast<float>(direction) * kTwoPi * std::clamp(progress, 0.0f, 1.0f);
  return p;
}

// How long the game holds a roll's bools: 0.75 s to the right and 0.6 s to the left,
// both shortened as "SlideSpeed" grows.
float rollSeconds(int direction, float slideSpeed) {
  return (direction > 0 ? 0.75f : 0.6f) * std::max(0.3f, 2 - slideSpeed);
}

}  // namespace

PoseGraph::PoseGraph(const Figure& figure) : figure_(figure) {
  // Lean back just so far that the top of the slide pose is the low collider's top: the
  // first angle of a scan that is low enough, refined between it and the one before.
  auto height = [this](float recline) {
    Pose p = slidePose(recline, 1, 0);
    p.grounded = 1;
    p.lift = 0;
    return Figure::bounds(figure_.pieces(p)).height();
  };
  float lo = 0, hi = 1.5f;
  for (float r = 0.1f; r <= 1.5f; r += 0.1f)
    if (height(r) <= kSlideHeight) {
      hi = r;
      lo = r - 0.1f;
      break;
    }
  for (int i = 0; i < 30; ++i) {
    const float mid = (lo + hi) / 2;
    (height(mid) > kSlideHeight ? lo : hi) = mid;
  }
  slideRecline_ = (lo + hi) / 2;
  // The slide holds the hips at their sliding height instead of setting the lowest
  // point down, so the blend into it lowers the whole body as it leans back.
  Pose hips = slidePose(slideRecline_, 1, 0);
  hips.grounded = 0;
  slideLift_ = -Figure::bounds(figure_.pieces(hips)).min.y;
  pose_ = from_ = idlePose(0);
}

Pose PoseGraph::runPose(float runSpeed, float lean) const {
  Pose p;
  const float a = kTwoPi * phase_;
  const float s = std::sin(a), kick = std::cos(a + 0.6f);
  const float effort = std::clamp((runSpeed - 0.8f) / 0.8f, 0.0f, 1.0f);
  const float stride = 0.55f + 0.15f * effort;
  p.bodyPitch = 0.05f;
  p.torsoPitch = 0.18f + 0.06f * effort;
  p.torsoTwist = 0.12f * s;
  p.headPitch = -0.15f;
  // Left leg forward while sin > 0; a leg leaving the ground behind kicks its heel up.
  p.hip[0] = 0.12f + stride * s;
  p.hip[1] = 0.12f - stride * s;
  p.knee[0] = 0.25f + 1.5f * std::max(0.0f, kick);
  p.knee[1] = 0.25f + 1.5f * std::max(0.0f, -kick);
  p.shoulder[0] = -0.75f * s;
  p.shoulder[1] = 0.75f * s;
  p.elbow[0] = p.elbow[1] = 1.45f;
  p.bodyLean = 0.4f * lean + 0.04f * s;  // a little sway over the foot in front
  p.armOut[0] = 0.16f + 0.35f * std::max(0.0f, lean);   // the arm away from the step lifts
  p.armOut[1] = 0.16f + 0.35f * std::max(0.0f, -lean);
  return p;
}

// Leant back, feet first: the lead (left) leg stretched out along the track, the other
// raised with its knee bent, the arms reaching forward over the legs.
Pose PoseGraph::slidePose(float recline, float slideSpeed, float inState) const {
  Pose p;
  const float flutter = 0.1f * std::sin(kTwoPi * 1.5f * slideSpeed * inState);
  p.bodyPitch = -recline;
  p.torsoPitch = 0.35f;
  p.headPitch = 0.25f;
  p.hip[0] = kPi / 2 - recline;
  p.knee[0] = 0.1f;
  p.hip[1] = kPi / 2 - recline + 0.35f;
  p.knee[1] = 0.8f;
  p.hipOut[1] = 0.2f;
  p.shoulder[0] = 0.3f + flutter;
  p.shoulder[1] = 0.3f - flutter;
  p.armOut[0] = p.armOut[1] = 0.5f;
  p.elbow[0] = p.elbow[1] = 0.2f;
  p.grounded = 0;
  p.lift = slideLift_;
  return p;
}

PoseGraph::State PoseGraph::chooseStreamed(const Signals& s, double time) {
  if (s.hitsTaken > hitsSeen_) staggerUntil_ = time + kStreamedStaggerSeconds;
  hitsSeen_ = s.hitsTaken;
  if (time < staggerUntil_) return State::Stagger;
  if (airborne_) return State::Air;
  if (time - landedAt_ < kLandSeconds) return State::Land;
  return forwardSpeed_ > 2 ? State::Run : State::Idle;
}

PoseGraph::State PoseGraph::choose(const Signals& s, double time, int& direction) {
  direction = 0;
  if (s.hitPlaying || s.collided) {
    hit_ = true;
    hitLength_ = s.hitLength > 0 ? s.hitLength : 1;
    return State::Hit;
  }
  if (hit_) return State::Down;
  if (s.afterHit) return State::Stagger;
  if (!s.executed) return State::Idle;
  if (s.rollRight || s.rollLeft) {
    direction = s.rollRight ? 1 : -1;
    return State::Roll;
  }
  if (s.slide) return State::Slide;
  if (airborne_) {
    if (s.jumpRight || s.jumpLeft) {
      direction = s.jumpRight ? 1 : -1;
      return State::SideJump;
    }
    return time - offGroundSince_ < kTakeOffSeconds ? State::TakeOff : State::Air;
  }
  if (time - landedAt_ < kLandSeconds) return State::Land;
  if (s.stepRight || s.stepLeft) {
    direction = s.stepRight ? 1 : -1;
    return State::Step;
  }
  return State::Run;
}

Pose PoseGraph::target(const Signals& s, float inState) const {
  switch (state_) {
    case State::Idle: return idlePose(inState);
    case State::Run: {
      if (!s.streamed) return runPose(s.runSpeed, 0);
      return runPose(s.runSpeed, std::clamp(sideSpeed_ / kFullLean, -1.0f, 1.0f));
    }
    case State::Step: return runPose(s.runSpeed, static_cast<float>(direction_));
    // The turn is whole a little before the game lets go of the roll.
    case State::Roll: return rollPose(direction_, inState / (0.9f * rollSeconds(direction_, s.slideSpeed)));
    case State::TakeOff: return takeOffPose();
    case State::Air: return airPose(inState);
    case State::SideJump: {
      Pose p = airPose(inState);
      p.bodyLean = 0.4f * static_cast<float>(direction_);
      p.torsoTwist = -0.3f * static_cast<float>(direction_);
      p.hipOut[direction_ > 0 ? 0 : 1] = 0.35f;
      return p;
    }
    case State::Land: return landPose();
    case State::Slide: return slidePose(slideRecline_, s.slideSpeed, inState);
    case State::Stagger: return staggerPose(inState);
    case State::Hit: {
      const float u = hitClock_ / hitLength_;
      if (u < kStaggerPart) return staggerPose(hitClock_);
      const float fall = smooth((u - kStaggerPart) / (kFallEndsPart - kStaggerPart));
      return Pose::blend(staggerPose(kStaggerPart * hitLength_), lyingPose(), fall);
    }
    case State::Down: return lyingPose();
  }
  return Pose{};
}

const Pose& PoseGraph::update(const Signals& in, double time) {
  const float dt = started_ ? static_cast<float>(std::clamp(time - last_, 0.0, 0.25)) : 0.0f;
  started_ = true;
  last_ = time;

  Signals s = in;
  if (s.streamed) {
    if (havePosition_ && dt > 0) {
      const float settle = std::min(1.0f, dt / kSpeedSettle);
      sideSpeed_ += ((s.position.x - lastPosition_.x) / dt - sideSpeed_) * settle;
      forwardSpeed_ += ((s.position.z - lastPosition_.z) / dt - forwardSpeed_) * settle;
    }
    havePosition_ = true;
    lastPosition_ = s.position;
    s.runSpeed = std::clamp(kStreamedBaseRun * forwardSpeed_ / kStreamedBaseSpeed, 0.5f, 2.0f);
  }

  // The air needs the ground gone for a moment; a landing counts after a real flight.
  if (!s.onGround) {
    if (offGroundSince_ < 0) offGroundSince_ = time;
    airborne_ = time - offGroundSince_ >= kAirAfter;
  } else {
    if (airborne_ && time - offGroundSince_ >= kLandAfterAir) landedAt_ = time;
    airborne_ = false;
    offGroundSince_ = -1;
  }
  if (state_ == State::Hit) hitClock_ += dt;

  int direction = 0;
  const State next = s.streamed ? chooseStreamed(s, time) : choose(s, time, direction);
  if (next != state_ || direction != direction_) {
    from_ = pose_;
    from_.spin = unwound(from_.spin);
    state_ = next;
    direction_ = direction;
    stateStart_ = time;
  }
  phase_ += dt * kCyclesPerRunSpeed * s.runSpeed;
  phase_ -= std::floor(phase_ / 1024) * 1024;  // keeps the float precise over long runs

  const float inState = static_cast<float>(time - stateStart_);
  pose_ = Pose::blend(from_, target(s, inState), smooth(inState / kBlendSeconds));
  return pose_;
}

}  // namespace duelrun::figure
