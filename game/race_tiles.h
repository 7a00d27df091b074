// The race's track tiles: how many there are and the name each one's template and object go by
// ("S1" .. "S20"), which content builds and the race's master lays.
#pragma once

#include <string>

namespace duelrun {

inline constexpr int kRaceTileCount = 20;

// The name of tile n, 1 <= n <= kRaceTileCount.
inline std::string raceTileName(int n) {
  std::string name = "S";
  name += std::to_string(n);
  return name;
}

}  // namespace duelrun
