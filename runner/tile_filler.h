// _SetInit_: fills a new tile with copies of its obstacle placeholders and a random
// fruit at each of its fruit points.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/app.h"

namespace duelrun {

class _SetInit_ : public engine::Component {
 public:
  // An obstacle placeholder: the template to copy and where it stands in the tile.
  struct Placeholder {
    std::string path;
    engine::Vec3 position;
    engine::Quat rotation;
  };
  struct Point {
    engine::Vec3 position;
    engine::Quat rotation;
  };

  std::vector<Placeholder> OBS;
  std::vector<std::string> PickUP;  // fruit template paths
  std::vector<Point> PickUPLocation;

  void InitSet();
  void awake() override { InitSet(); }
};

}  // namespace duelrun
