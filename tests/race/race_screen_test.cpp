// What the race screen draws on the objects the race switches: the health hearts follow each
// side's health, and the race bar marks each runner in its own character's colour.
#include <gtest/gtest.h>

#include "content/characters.h"
#include "race/race_bar.h"
#include "race_rig.h"

namespace duelrun::testing {
namespace {

// Races a pair of phones in the test world and compares what the level's images and the race bar
// hold with what the race state calls for. The heart test feeds health values through LifeUpdate,
// runs a frame, and reads each row back as a list of sprite names through this helper, which also
// checks that the "Icon" child shows the same sprite as its parent. The bar test looks at both
// phones, since each has its own view of who is "mine".
std::vector<std::string> hearts(const std::array<engine::Ref<engine::Image>, 3>& row) {
  std::vector<std::string> out;
  for (const auto& image : row) {
    const auto* icon = image->gameObject().findChild("Icon")->getComponent<engine::Image>();
    EXPECT_EQ(icon->sprite, image->sprite) << "the filling draws the same heart";
    out.push_back(image->sprite);
  }
  return out;
}

TEST(RaceScreen, HeartsFollowHealthOnBothRows) {
  RacePair pair;
  ASSERT_TRUE(pair.start());
  MultiplayerGameLevelManger& m = *level(*pair.master);
  const std::string full = "icon:heart", empty = "icon:heart_empty";
  pair.world.frames(1);
  EXPECT_EQ(hearts(m.Health), (std::vector<std::string>{full, full, full}));
  struct Case {
    int health;
    std::vector<std::string> shown;
  } cases[] = {{2, {full, full, empty}}, {1, {full, empty, empty}}, {0, {empty, empty, empty}}, {3, {full, full, full}}};
  // The order matters: 2, 1, 0 put the hearts out from the last index down, and the closing 3
  // shows that lost hearts light up again.
  for (const Case& c : cases) {
    for (bool mine : {true, false}) {
      m.LifeUpdate(c.health, mine);
      pair.world.frames(1);
      EXPECT_EQ(hearts(mine ? m.Health : m.OtherHealth), c.shown) << c.health << (mine ? " mine" : " theirs");
    }
  }
  // Health 1 leaves index 0 full and index 2 empty, so a single row supplies both looks to
  // compare.
  m.LifeUpdate(1, true);
  pair.world.frames(1);
  const auto* lit = m.Health[0]->gameObject().findChild("Icon")->getComponent<engine::Image>();
  const auto* out = m.Health[2]->gameObject().findChild("Icon")->getComponent<engine::Image>();
  EXPECT_FALSE(lit->colour == out->colour) << "a lost heart is not drawn like a full one";
}

TEST(RaceScreen, BarMarksEachRunnerInItsCharactersColour) {
  RacePair pair(3, 5);
  ASSERT_TRUE(pair.start());
  pair.world.frames(2);
  // Character numbers start at 1 and the looks table at 0, so the master's character 3 is matched
  // with entry 2. On the other phone the same two characters swap roles.
  for (auto [phone, mine, theirs] : {std::tuple{pair.master, 3, 5}, std::tuple{pair.other, 5, 3}}) {
    auto& bar = *phone->app->findObjectOfType<_RaceBar_>();
    ASSERT_TRUE(bar.MP2D && bar.OP2D);
    EXPECT_EQ(bar.MP2D->getComponent<engine::Image>()->colour, content::kCharacterLooks[mine - 1].colour);
    EXPECT_EQ(bar.OP2D->getComponent<engine::Image>()->colour, content::kCharacterLooks[theirs - 1].colour);
    EXPECT_NE(bar.MP2D->findChild("Label")->getComponent<engine::Text>()->text,
              bar.OP2D->findChild("Label")->getComponent<engine::Text>()->text)
        << "the two markers tell themselves apart even for the same character";
  }
}

}  // namespace
}  // namespace duelrun::testing
