/*
 * Keeps scene builders by build index and switches between them, either at once or at the end of a
 * frame. Deferred requests share one slot, pending_, so a later request replaces an earlier one,
 * and -1 means none. Every switch goes through perform.
 */
#include "platform/engine/scenes.h"

#include "platform/engine/app.h"

#include <algorithm>

namespace duelrun::engine {

void Scenes::add(int buildIndex, std::string name, Builder builder) {
  scenes_[buildIndex] = Entry{std::move(name), std::move(builder)};
}

const std::string& Scenes::name(int buildIndex) const {
  static const std::string kNone;
  auto it = scenes_.find(buildIndex);
  return it == scenes_.end() ? kNone : it->second.name;
}

void Scenes::load(int buildIndex) {
  if (!has(buildIndex)) {
    app_.log().error("cannot load scene ", buildIndex, ": no scene with that build index");
    return;
  }
  pending_ = buildIndex;
  asyncFramesLeft_ = 0;
}

bool Scenes::loadNow(int buildIndex) {
  if (!has(buildIndex)) {
    app_.log().error("cannot load scene ", buildIndex, ": no scene with that build index");
    return false;
  }
  // An immediate load cancels a deferred one.
  pending_ = -1;
  perform(buildIndex);
  return true;
}

bool Scenes::loadAsync(int buildIndex) {
  if (!has(buildIndex)) {
    app_.log().error("cannot load scene ", buildIndex, ": no scene with that build index");
    return false;
  }
  pending_ = buildIndex;
  // The first endOfFrame only counts this down to 0; the second performs the switch.
  asyncFramesLeft_ = 1;
  return true;
}

void Scenes::endOfFrame() {
  if (pending_ < 0) return;
  if (asyncFramesLeft_ > 0) {
    --asyncFramesLeft_;
    return;
  }
  // The slot is emptied before the switch, so a load requested by a builder or listener stays
  // pending for a later endOfFrame.
  perform(std::exchange(pending_, -1));
}

void Scenes::perform(int buildIndex) {
  const int previous = active_;
  app_.unloadScene();
  // Skipped on the first load, when no scene was active.
  if (previous >= 0) unloaded_.raise(previous);
  active_ = buildIndex;
  app_.beginBatch();
  app_.guarded("scene build", [&] { scenes_.at(buildIndex).builder(app_); });
  app_.endBatch();
  loaded_.raise(buildIndex);
}

Scenes::Listener Scenes::guard(const char* what, Listener l) {
  return [&app = app_, what, l = std::move(l)](int buildIndex) { app.guarded(what, [&] { l(buildIndex); }); };
}

}  // namespace duelrun::engine
