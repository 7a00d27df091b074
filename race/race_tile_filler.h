// _SetInit_Multi: fills a race tile on the master phone with its obstacles and fruit,
// created through the room service so that the other phone receives the same ones.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/engine/app.h"

namespace duelrun {

class _SetInit_Multi : public engine::Component {
 public:
  // A marker: where an obstacle goes and how it is turned, in the tile's space.
  struct Marker {
    engine::Vec3 position;
    engine::Quat rotation;
  };

  std::vector<Marker> OBS;
  std::vector<int> NumberOrderforMultiPlayer;
  std::vector<engine::Ref<engine::GameObject>> OBSTemp;
  std::array<std::string, 3> PickUP;
  std::array<engine::Ref<engine::GameObject>, 5> PickUPLocation;
  std::array<engine::Ref<engine::GameObject>, 5> PickUpTemp;

  void InitSet(bool Picks);
  void Destruction();

  void awake() override;
};

}  // namespace duelrun
