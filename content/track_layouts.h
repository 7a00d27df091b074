// The tile kinds of the track as data: which obstacle stands in which lane at which z
// of a 30-unit tile (z from -15 to +15), and where fruit lies.
//
// Every tile can be passed from every lane: rows of obstacles are at least 13 units
// apart (half a second at top speed), every row leaves a way through (a free lane, a
// jump over a barrier, a slide under a bar), and no row stands within 7 units of a
// tile's ends, so rows of neighbouring tiles are at least 14 units apart.
#pragma once

#include <vector>

namespace duelrun::content {

enum class Obstacle {
  Barrier,  // low, jump over it
  Bar,      // high, slide or roll under it
  Block,    // full height, change lane
  Train,    // full height and 12 units long, made of three parts
};

struct ObstacleAt {
  Obstacle kind;
  int lane;
  float z;
};

struct FruitAt {
  int lane;
  float z;
};

struct TileLayout {
  std::vector<ObstacleAt> obstacles;
  std::vector<FruitAt> fruit;
};

inline const std::vector<TileLayout>& tileLayouts() {
  using O = Obstacle;
  static const std::vector<TileLayout> kLayouts = {
      // 0: a block in the middle
      {{{O::Block, 1, 0}}, {{0, -4}, {0, 4}, {2, -4}, {2, 4}}},
      // 1: a gentle start: one barrier at the right
      {{{O::Barrier, 2, 8}}, {{1, 0}, {1, 6}, {0, 10}}},
      // 2: barriers across (jump), then a bar in the middle
      {{{O::Barrier, 0, -6}, {O::Barrier, 1, -6}, {O::Barrier, 2, -6}, {O::Bar, 1, 8}}, {{0, 2}, {2, 2}, {1, 12}}},
      // 3: bars across (slide)
      {{{O::Bar, 0, 0}, {O::Bar, 1, 0}, {O::Bar, 2, 0}}, {{1, -8}, {1, 8}, {0, 8}}},
      // 4: blocks at both sides, then a barrier in the middle
      {{{O::Block, 0, -6}, {O::Block, 2, -6}, {O::Barrier, 1, 8}}, {{1, -12}, {1, 1}, {0, 10}}},
      // 5: a train on the left, a block in the middle after it
      {{{O::Train, 0, 0}, {O::Block, 1, 7}}, {{2, -6}, {2, 0}, {2, 6}}},
      // 6: a train on the right, a bar in the middle, a barrier on the left
      {{{O::Train, 2, 0}, {O::Bar, 1, 0}, {O::Barrier, 0, 0}}, {{1, -10}, {0, 10}}},
      // 7: a block in the middle, then a barrier left and a bar right
      {{{O::Block, 1, -7}, {O::Barrier, 0, 7}, {O::Bar, 2, 7}}, {{0, -7}, {2, -7}, {1, 7}}},
  };
  return kLayouts;
}

}  // namespace duelrun::content
