#include "content/hub_scene.h"

#include "content/hub_stand_in.h"
#include "platform/engine/app.h"

namespace duelrun::content {

void buildHubScene(engine::App& app) {
  engine::GameObject& canvas = app.createObject("MC");
  canvas.setTag("MC");
  canvas.addComponent<engine::Canvas>();

  engine::GameObject& hub = app.createObject("MultiplayerUI");
  hub.setTag("PNMUI");
  hub.addComponent<HubStandIn>();
}

}  // namespace duelrun::content
