// What the view adds to a built picture so it looks finished, without touching the game:
// the world beside the track (ground, buildings, trees, lamps, hills on the horizon), the
// track's markings and the obstacles' detail, and the screens' decoration (icons on the
// hub's buttons, the coin beside a payout, a dash for an empty value, bars in place of
// display-only sliders, the open tab drawn as the selected one, the pre-game "VS" in
// front, the name dialog in the game's dark style). Everything added is drawn only:
// shapes tagged kSceneryTag or kDetailTag, widgets with no object (0) that take no
// input; the game's own widgets keep their rectangles, so presses land where they did.
#pragma once

#include <string>

#include "view/view.h"

namespace duelrun::view {

// Shapes the view adds beside the track, and on obstacles and floors.
inline const std::string kSceneryTag = "~scenery";
inline const std::string kDetailTag = "~detail";

// Scenery is laid in cells of this many units along the track, each cell's pieces
// chosen from its index alone, so the same stretch always looks the same.
constexpr float kSceneryCell = 12;
// How far outside its collider an obstacle's detail may be drawn.
constexpr float kDetailMargin = 0.06f;

// The icon the hub draws on its button `name` ("" for none).
std::string hubIcon(const std::string& name);

void dressWorld(View& view);
void dressWidgets(View& view);

}  // namespace duelrun::view
