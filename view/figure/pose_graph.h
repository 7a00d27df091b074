// The runner's animation graph: from what the game tells the runner's animation
// controller (or, for the opponent's copy, from what its stream shows) to a pose, one
// call a frame with the time passed in, so the same inputs always give the same poses.
// A change of state blends from the pose on screen to the new one over kBlendSeconds.
#pragma once

#include "view/figure/figure.h"

namespace duelrun::figure {

inline constexpr float kBlendSeconds = 0.1f;
// Run cycles (a left and a right step) per second for each unit of "RunSpeed".
inline constexpr float kCyclesPerRunSpeed = 1.75f;
// The slide pose's top: the top of the runner's low collider (centre 1.36, radius 1.36).
inline constexpr float kSlideHeight = 2.72f;
// Parts of the hit animation's length: the stagger, then the fall, then lying still.
inline constexpr float kStaggerPart = 0.3f, kFallEndsPart = 0.8f;
inline constexpr float kStreamedStaggerSeconds = 0.5f;

// One frame's input. The own runner fills the animation parameters; the opponent's
// copy has none of them and fills the streamed fields instead.
struct Signals {
  bool executed = false;  // "Executed"
  bool onGround = true;   // "Onground"; the stream's on-ground for a copy
  bool slide = false;     // "S1"
  bool stepRight = false, stepLeft = false;   // "DR", "DL"
  bool rollRight = false, rollLeft = false;   // "RR", "RL"
  bool jumpRight = false, jumpLeft = false;   // "JumpRight", "JumpLeft"
  bool collided = false;  // the "Collided" trigger, set and not yet taken by its clip
  bool afterHit = false;  // "AfterHit" in the race
  float runSpeed = 0.8f, slideSpeed = 1;  // "RunSpeed", "SlideSpeed"
  bool hitPlaying = false;  // the hit clip that "Collided" starts is playing
  float hitLength = 1;      // its length in seconds

  bool streamed = false;
  Vec position;       // the copy's position, for its speed and sideways motion
  int hitsTaken = 0;  // lives the opponent has lost ("GH")
};

class PoseGraph {
 public:
  enum class State { Idle, Run, Step, Roll, TakeOff, Air, SideJump, Land, Slide, Stagger, Hit, Down };

  explicit PoseGraph(const Figure& figure);

  // The pose at `time` (seconds, never going back) for this frame's signals.
  const Pose& update(const Signals& signals, double time);

  const Pose& pose() const { return pose_; }
  State state() const { return state_; }
  int direction() const { return direction_; }  // of a step, roll or side-jump: +1 right, -1 left
  float runPhase() const { return phase_; }      // run cycles so far
  float slideRecline() const { return slideRecline_; }

 private:
  State choose(const Signals& s, double time, int& direction);
  State chooseStreamed(const Signals& s, double time);
  Pose target(const Signals& s, float inState) const;
  Pose runPose(float runSpeed, float lean) const;
  Pose slidePose(float recline, float slideSpeed, float inState) const;

  Figure figure_;
  float slideRecline_ = 0.8f, slideLift_ = 0;
  Pose pose_, from_;
  State state_ = State::Idle;
  int direction_ = 0;
  bool started_ = false;
  double last_ = 0, stateStart_ = 0;
  float phase_ = 0;
  // Air and landing.
  double offGroundSince_ = -1, landedAt_ = -1e9;
  bool airborne_ = false;
  // The hit: its own clock, so a repeated hit does not start the fall again.
  bool hit_ = false;
  float hitClock_ = 0, hitLength_ = 1;
  // The streamed copy.
  bool havePosition_ = false;
  Vec lastPosition_;
  float sideSpeed_ = 0, forwardSpeed_ = 0;
  int hitsSeen_ = 0;
  double staggerUntil_ = -1;
};

}  // namespace duelrun::figure
