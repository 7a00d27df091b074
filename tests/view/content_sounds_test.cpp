// Every clip the content can play has a sound of its own in the window, so no name
// falls back to the placeholder blip.
#include <gtest/gtest.h>

#include <algorithm>

#include "content/clips.h"
#include "view/clip_synth.h"

namespace duelrun::view {
namespace {

TEST(ContentSounds, EveryClipNameHasASynthesisedSound) {
  const std::vector<std::string>& known = knownClips();
  for (const engine::ClipRef& clip : content::clips::all())
    EXPECT_NE(std::find(known.begin(), known.end(), clip->name), known.end()) << clip->name;
}

}  // namespace
}  // namespace duelrun::view
