// Values the scenes supply to the game's components: how the runner feels on a phone.
#pragma once

namespace duelrun::content {

// Downward pull: a jump of 20 units/s rises 3.3 units and lands after 0.67 s.
constexpr float kGravity = 60.0f;
// Fraction of the way to the lane centre covered per second of glide.
constexpr float kLaneSwitchSpeed = 10.0f;
constexpr const char* kInitialPlayerState = "Normal";
constexpr float kRunnerSpeed = 15.0f;
constexpr float kJumpIntensity = 20.0f;

// Where the level manager spawns the runner.
constexpr float kSpawnZ = -6.0f;

// The hit animation that "Collided" starts; its end ends the endless run.
constexpr double kHitAnimationSeconds = 1.0;
// How long the new-high-score popup stays up.
constexpr double kHighScorePopupSeconds = 2.5;
// How fast the endless camera closes in on its place behind the runner.
constexpr float kCameraSpeed = 10.0f;

}  // namespace duelrun::content
