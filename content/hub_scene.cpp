/*
 * Builds the hub's interface, then an ambience object with six children, Bird1 to Bird6. Each has
 * an audio source holding the shared birds clip and is listed in the Birds of one SoundManager.
 */
#include "content/hub_scene.h"

#include "audio_ads/sound_manager.h"
#include "content/clips.h"
#include "content/hub_layout.h"
#include "platform/engine/app.h"

namespace duelrun::content {

void buildHubScene(engine::App& app) {
  buildHubLayout(app);

  // Birds around the hub, sung by the ambient speaker chains.
  engine::GameObject& ambience = app.createObject("Ambience");
  auto& birds = ambience.addComponent<SoundManager>();
  for (int i = 0; i < 6; ++i) {
    engine::GameObject& bird = app.createObject("Bird" + std::to_string(i + 1), &ambience);
    bird.addComponent<engine::AudioSource>().clip = clips::birds();
    birds.Birds.emplace_back(&bird);
  }
}

}  // namespace duelrun::content
