// The back-end's bound on an endless score follows the game: the runner's top speed and boost,
// the fruit a tile holds and the best fruit's bonus. Raising any of them without the bound
// would refuse honest runs.
#include <gtest/gtest.h>

#include <algorithm>

#include "content/track_layouts.h"
#include "content/track_templates.h"
#include "runner/fruit_pickup.h"
#include "runner_rig.h"
#include "server/backend/game_rules.h"

namespace duelrun::testing {
namespace {

namespace rules = backend::rules;

TEST(ScoreBound, CoversTheFastestRunTheGameAllows) {
  RunnerRig rig;
  const TPC& runner = rig.tpc();
  // Speed rises in steps of 0.25 while below its maximum, so the last step may pass it.
  EXPECT_GE(rules::kTopRunSpeed, runner.MaxSpeed + 0.25f + runner.MaxBoostSpeed);
  EXPECT_GE(runner.MaxBoostSpeed, 1.0f) << "without a boost the runner gains 1 unit/s; the bound counts the larger";

  std::size_t most_fruit = 0;
  for (const auto& tile : content::tileLayouts()) most_fruit = std::max(most_fruit, tile.fruit.size());
  int best_bonus = 0;
  for (const auto& fruit : PickUps::kFruit) best_bonus = std::max(best_bonus, fruit.bonus);
  // Two points per unit of distance (the score is twice the runner's z).
  EXPECT_GE(rules::kMaxPointsPerUnit,
            2 + static_cast<double>(most_fruit) * best_bonus / static_cast<double>(content::kTileLength));

  // An hour of the fastest running fits with room to spare; twice that rate does not.
  const double hour = rules::kTopRunSpeed * rules::kMaxPointsPerUnit * 3600;
  EXPECT_GT(rules::max_reachable_score(3'600'000), static_cast<std::int64_t>(hour * 1.9));
  EXPECT_LT(rules::max_reachable_score(3'600'000), static_cast<std::int64_t>(hour * 2.1));
}

}  // namespace
}  // namespace duelrun::testing
