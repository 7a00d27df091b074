#include "content/hub_scene.h"

#include "content/hub_layout.h"
#include "platform/engine/app.h"

namespace duelrun::content {

void buildHubScene(engine::App& app) {
  buildHubLayout(app);
}

}  // namespace duelrun::content
