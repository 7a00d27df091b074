// Templates of the track: tiles ("Sets/Tile0".."Sets/Tile7"), obstacles ("OBS/..."),
// fruit ("Pickups/Banana", "Pickups/Berry", "Pickups/Pine"), effects ("Particles_/...")
// and the five runners ("Players/P1".."Players/P5").
#pragma once

#include <string>
#include <vector>

namespace duelrun::engine {
class App;
}

namespace duelrun::content {

void addTrackTemplates(engine::App& app);
std::vector<std::string> tileTemplatePaths();
std::vector<std::string> runnerTemplatePaths();

}  // namespace duelrun::content
