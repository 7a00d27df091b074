/*
 * Waking on the phone that owns the tile, the component creates an obstacle at each marker that
 * has an order number and a random fruit at each place it finds, and parents them to the tile. The
 * copies are remembered in OBSTemp and PickUpTemp, which Destruction walks before it removes the
 * tile itself.
 */
#include "race/race_tile_filler.h"

#include "net/network_view.h"
#include "race/room_objects.h"

namespace duelrun {

void _SetInit_Multi::awake() {
  PickUpTemp = {};
  OBSTemp.assign(OBS.size(), {});
  if (!NetworkedObjects::IsMine(app(), NetworkedObjects::ViewOf(&gameObject()))) return;
  PickUP = {"Berry", "Banana", "Pine"};
  engine::GameObject* places = gameObject().findChild("Pickups");
  if (!places) {
    InitSet(false);
    return;
  }
  // Places are named from "1" while the array counts from 0, so index 4 looks for child "5".
  // InitSet passes over entries that stay null.
  for (size_t i = 0; i < PickUPLocation.size(); ++i) PickUPLocation[i] = places->findChild(std::to_string(i + 1));
  InitSet(true);
}

void _SetInit_Multi::InitSet(bool Picks) {
  engine::App& a = app();
  engine::Transform& tile = transform();
  for (size_t i = 0; i < OBS.size(); ++i) {
    // With six markers and four order numbers, the last two markers stay without an obstacle.
    if (i >= NumberOrderforMultiPlayer.size()) break;
    engine::GameObject* made =
        NetworkedObjects::Instantiate(a, "OBS/" + std::to_string(NumberOrderforMultiPlayer[i]),
                                      tile.transformPoint(OBS[i].position), tile.rotation() * OBS[i].rotation);
    if (made) made->setParent(&gameObject());
    OBSTemp[i] = made;
  }
  if (!Picks) return;
  for (size_t i = 0; i < PickUPLocation.size(); ++i) {
    engine::GameObject* place = PickUPLocation[i].get();
    if (!place) continue;
    const std::string& name = PickUP[static_cast<size_t>(a.random().range(0, static_cast<int>(PickUP.size())))];
    engine::GameObject* made = NetworkedObjects::Instantiate(a, "Pickups/" + name, place->transform().position(),
                                                             place->transform().rotation());
    PickUpTemp[i] = made;
    if (made) made->setParent(&gameObject());
  }
}

void _SetInit_Multi::Destruction() {
  auto remove = [&](engine::GameObject* o) {
    if (o) NetworkedObjects::Destroy(app(), o);
  };
  // The contents are separate networked objects, so each is destroyed by its own call before the
  // tile.
  for (auto& o : OBSTemp) remove(o.get());
  for (auto& o : PickUpTemp) remove(o.get());
  if (NetworkedObjects::ViewOf(&gameObject()))
    NetworkedObjects::Destroy(app(), &gameObject());
  else
    app().destroy(&gameObject());
}

}  // namespace duelrun
