// Templates of the track: tiles ("Sets/Tile0".."Sets/Tile7"), obstacles ("OBS/..."),
// fruit ("Pickups/Banana", "Pickups/Berry", "Pickups/Pine"), effects ("Particles_/...")
// and the five runners ("Players/P1".."Players/P5").
#pragma once

#include <string>
#include <vector>

#include "content/track_layouts.h"
#include "platform/engine/ui.h"

namespace duelrun::engine {
class App;
class GameObject;
}  // namespace duelrun::engine

namespace duelrun::content {

inline constexpr float kTileLength = 30;
inline constexpr float kFruitHeight = 1.0f;

struct FruitKind {
  const char* name;
  engine::Colour colour;
};
inline constexpr FruitKind kFruitKinds[3] = {
    {"Banana", {1, 0.9f, 0.2f, 1}}, {"Berry", {0.75f, 0.1f, 0.45f, 1}}, {"Pine", {0.95f, 0.6f, 0.1f, 1}}};

// The pieces both the endless and the race templates are made of.
// An obstacle of that kind tagged "OBS"; a train is three wagons under one "OBS" parent.
engine::GameObject& buildObstacle(engine::App& app, Obstacle kind);
// A fruit tagged "PickUps" with its trigger, audio source, shape and glow; the payout
// component is the caller's.
engine::GameObject& buildFruitBody(engine::App& app, const FruitKind& kind);
// A tile's floor tagged "Ground", as the tile's child.
engine::GameObject& buildFloor(engine::App& app, engine::GameObject& tile, engine::Colour colour);

void addTrackTemplates(engine::App& app);
std::vector<std::string> tileTemplatePaths();
std::vector<std::string> runnerTemplatePaths();

}  // namespace duelrun::content
