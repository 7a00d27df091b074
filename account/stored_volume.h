// The two volume levels kept in the stored preferences: a settings slider stores its
// value under "MV" or "SFXV", then the mixer parameter of the same name is set from the
// store; opening a settings screen applies both stored levels.
#pragma once

#include <string_view>

#include "platform/engine/app.h"

namespace duelrun {

inline void StoreVolume(engine::App& app, std::string_view key, float value) {
  app.prefs().setFloat(key, value);
  app.audio().mixer().setFloat(key, app.prefs().getFloat(key));
}

inline void ApplyStoredVolumes(engine::App& app) {
  for (std::string_view key : {"MV", "SFXV"}) app.audio().mixer().setFloat(key, app.prefs().getFloat(key));
}

}  // namespace duelrun
