/*
 * Finds a networked object by walking the app's objects; id 0 and objects already marked for
 * destruction never match.
 */
#include "net/network_view.h"

namespace duelrun {

NetworkView* NetworkView::Find(engine::App& app, room::ViewId id) {
  if (id == 0) return nullptr;
  for (const auto& object : app.objects()) {
    if (object->destroyPending()) continue;
    for (auto* view : object->getComponents<NetworkView>())
      if (view->ViewId == id) return view;
  }
  return nullptr;
}

}  // namespace duelrun
