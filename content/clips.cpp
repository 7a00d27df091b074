/*
 * Each accessor builds its clip on the first call, in a function-local static, and hands back that
 * same reference on every later call. all() calls the fifteen accessors in turn, so it also
 * creates the clips nobody has asked for yet.
 */
#include "content/clips.h"

namespace duelrun::content::clips {

// Clips are immutable and shared by every App.
#define DUELRUN_CLIP(fn, name, length)                      \
  engine::ClipRef fn() {                                    \
    static const engine::ClipRef clip = engine::makeClip(name, length); \
    return clip;                                            \
  }

DUELRUN_CLIP(laneSwitch1, "lane_switch_1", 0.25)
DUELRUN_CLIP(laneSwitch2, "lane_switch_2", 0.25)
DUELRUN_CLIP(jump, "jump", 0.35)
DUELRUN_CLIP(slide, "slide", 0.5)
DUELRUN_CLIP(running, "running", 1.2)
DUELRUN_CLIP(hit, "hit", 0.6)
DUELRUN_CLIP(boost, "boost", 3.0)
DUELRUN_CLIP(fruit, "fruit", 0.3)
DUELRUN_CLIP(click, "click", 0.1)
DUELRUN_CLIP(close, "close", 0.1)
DUELRUN_CLIP(coins, "coins", 0.6)
DUELRUN_CLIP(error, "error", 0.3)
DUELRUN_CLIP(birds, "birds", 1.5)
DUELRUN_CLIP(heartBeat, "heart_beat", 0.4)
DUELRUN_CLIP(pregameEnding, "pregame_ending", 1.2)

#undef DUELRUN_CLIP

std::vector<engine::ClipRef> all() {
  // A clip defined above reaches callers of all() only if it is also listed here by hand.
  return {laneSwitch1(), laneSwitch2(), jump(),  slide(), running(), hit(),       boost(),        fruit(),
          click(),       close(),       coins(), error(), birds(),   heartBeat(), pregameEnding()};
}

}  // namespace duelrun::content::clips
