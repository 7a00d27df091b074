// The build index of each scene. Content registers its builders at these indices; every
// load, and every check of which scene is open, names the scene here.
#pragma once

namespace duelrun {

// Boot and login.
inline constexpr int kBootScene = 0;
// The main menu hub.
inline constexpr int kHubScene = 1;
// The endless run.
inline constexpr int kEndlessScene = 2;
// The two-player race.
inline constexpr int kRaceScene = 3;
// One runner on a long floor, for tests and benchmarks.
inline constexpr int kRunnerTestScene = 4;

}  // namespace duelrun
