// The sound clips of the game by name; the desktop synthesises a sound per name.
#pragma once

#include <vector>

#include "platform/engine/audio.h"

namespace duelrun::content::clips {

engine::ClipRef laneSwitch1();
engine::ClipRef laneSwitch2();
engine::ClipRef jump();
engine::ClipRef slide();
engine::ClipRef running();
engine::ClipRef hit();
engine::ClipRef boost();
engine::ClipRef fruit();
engine::ClipRef click();
engine::ClipRef close();
engine::ClipRef coins();
engine::ClipRef error();
engine::ClipRef birds();
engine::ClipRef heartBeat();
engine::ClipRef pregameEnding();

// Every clip above: what a front-end must be able to play.
std::vector<engine::ClipRef> all();

}  // namespace duelrun::content::clips
