// The sound clips of the game by name; the desktop synthesises a sound per name.
#pragma once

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

}  // namespace duelrun::content::clips
