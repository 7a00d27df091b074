/*
 * Fills a tile on awake with copies placed under it, turning positions and rotations from the
 * tile's own frame into the world's.
 */
#include "runner/tile_filler.h"

namespace duelrun {

void _SetInit_::InitSet() {
  engine::App& a = app();
  engine::Transform& tile = transform();
  for (const Placeholder& p : OBS) {
    engine::GameObject* copy =
        a.instantiate(p.path, tile.transformPoint(p.position), tile.rotation() * p.rotation, &gameObject());
    if (copy) copy->setActive(true);
  }
  // With no fruit paths there is nothing to draw an index from.
  if (PickUP.empty()) return;
  for (const Point& point : PickUPLocation) {
    const std::string& path = PickUP[static_cast<size_t>(a.random().range(0, static_cast<int>(PickUP.size())))];
    a.instantiate(path, tile.transformPoint(point.position), tile.rotation() * point.rotation, &gameObject());
  }
}

}  // namespace duelrun
