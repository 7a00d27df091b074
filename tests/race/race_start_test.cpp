// The race start between two phones on the in-process services: the handshake in its
// order, both runners on both phones, the same track on both.
#include <algorithm>

#include "tests/race/race_rig.h"

namespace duelrun::testing {
namespace {

TEST(RaceStart, HandshakeRunsInOrderAndBothPhonesRaceTheSameTrack) {
  RacePair pair;
  CallLog masterHears(*pair.master), otherHears(*pair.other);
  ASSERT_TRUE(pair.start());
  auto& m = *pair.master;
  auto& o = *pair.other;

  // Each phone hears the calls meant for it, in the order of the handshake.
  auto race = [](const CallLog& log) {
    std::vector<std::string> out;
    for (const auto& c : log.calls)
      if (c != "Reciver") out.push_back(c);
    return out;
  };
  EXPECT_EQ(race(otherHears), (std::vector<std::string>{"LoadGame", "LoadClientSideGame", "Callclienttoloadenvironment"}));
  EXPECT_EQ(race(masterHears), (std::vector<std::string>{"RespondServertoLoadEnvironment", "Callservertostart"}));

  EXPECT_TRUE(level(m)->Activate_Tiles_Algo);
  EXPECT_FALSE(level(o)->Activate_Tiles_Algo);
  pair.world.run(1);  // the name labels look every 0.5 s
  for (auto* p : {&m, &o}) {
    SCOPED_TRACE(p->vnm()->Player_Name);
    ASSERT_NE(ownRunner(*p), nullptr);
    ASSERT_NE(remoteRunner(*p), nullptr);
    EXPECT_TRUE(ownRunner(*p)->Executed);
    EXPECT_TRUE(level(*p)->MP && level(*p)->OP);
    engine::GameObject* label = remoteRunner(*p)->gameObject().findChild("MyName");
    EXPECT_EQ(label->getComponent<engine::Text>()->text, remoteRunner(*p)->gameObject().name());
    EXPECT_EQ(label->getComponent<engine::Text>()->colour, (engine::Colour{1, 0, 0, 1}));
    EXPECT_EQ(label->getComponent<engine::Shape>()->label, remoteRunner(*p)->gameObject().name());
    EXPECT_EQ(ownRunner(*p)->gameObject().findChild("MyName")->getComponent<engine::Text>()->colour,
              (engine::Colour{0, 1, 0, 1}));
    // Each phone's own dust, and the opponent's taken over by the copy; neither shows unboosted.
    ASSERT_TRUE(ownRunner(*p)->BoostParticles && remoteRunner(*p)->BoostParticles);
    EXPECT_EQ(ownRunner(*p)->BoostParticles->tag(), "Owner_Particles");
    EXPECT_EQ(remoteRunner(*p)->BoostParticles->tag(), "Sync_Particles");
    EXPECT_FALSE(remoteRunner(*p)->BoostParticles->activeSelf());
  }
  // The master's runner in lane 0 from character 3, the other's in lane 2 from character 5.
  EXPECT_EQ(ownRunner(m)->Lane, 0);
  EXPECT_EQ(ownRunner(o)->Lane, 2);
  EXPECT_EQ(ownRunner(m)->gameObject().name(), "Alpha1");
  EXPECT_EQ(remoteRunner(o)->gameObject().name(), "Alpha1");
  EXPECT_EQ(remoteRunner(m)->gameObject().name(), "Bravo1");
  EXPECT_EQ(remoteRunner(m)->getComponent<engine::RigidBody>(), nullptr) << "the copy has no body";
  EXPECT_EQ(remoteRunner(m)->getComponent<engine::CapsuleCollider>(), nullptr);

  pair.world.run(5);
  // The same tiles, obstacles and fruit on both phones, by view id and place.
  auto track = [](MatchWorld::Phone& p) {
    std::vector<std::pair<int, float>> out;
    for (const char* tag : {"Sets", "OBS", "PickUps"})
      for (engine::GameObject* g : p.app->findAllWithTag(tag))
        if (auto* v = g->getComponent<NetworkView>()) out.emplace_back(v->ViewId, g->transform().position().z);
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto seen = track(m);
  EXPECT_GT(seen.size(), 10u);
  EXPECT_EQ(seen, track(o));
  EXPECT_GT(ownRunner(m)->transform().position().z, 60);
  EXPECT_GT(ownRunner(o)->transform().position().z, 60);
}

TEST(RaceTrack, TheMasterRemovesTilesBothRunnersLeftEvenAfterOneWentMissing) {
  RacePair pair;
  ASSERT_TRUE(pair.start());
  auto& m = *pair.master;
  MultiplayerGameLevelManger& lm = *level(m);
  ASSERT_EQ(lm.LoopPath.size(), 5u);
  EXPECT_EQ(lm.LoopPath[0]->transform().position().z, 0);
  EXPECT_EQ(lm.LoopPath[4]->transform().position().z, 120);
  // A tile gone by other means (here: at once) must not stop the clean-up for good.
  m.app->destroy(lm.LoopPath[1].get());
  pair.world.run(8);
  const float trailer = std::min(ownRunner(m)->transform().position().z, remoteRunner(m)->transform().position().z);
  ASSERT_GT(trailer, 90);
  for (auto& tile : lm.LoopPath) {
    ASSERT_TRUE(tile);
    EXPECT_GE(tile->transform().position().z + 15 + 30, trailer) << "only tiles near or ahead of the trailer are kept";
  }
  EXPECT_TRUE(level(*pair.other)->LoopPath.empty()) << "the other phone lays nothing";
}

TEST(RaceSync, ScoresGoThroughTheRoomAndTheFriendButtonSendsOneRequest) {
  RacePair pair;
  ASSERT_TRUE(pair.start());
  auto& m = *pair.master;
  auto& o = *pair.other;
  pair.world.run(3);
  const room::Map& props = m.room->room()->custom_properties;
  ASSERT_TRUE(props.count("Alpha1") && props.count("Bravo1"));
  const int published = static_cast<int>(*props.at("Bravo1").get_if<std::int64_t>());
  EXPECT_GT(published, 0);
  EXPECT_NEAR(level(m)->OtherScore, published, 30) << "read within a third of a second";
  EXPECT_NEAR(level(o)->OtherScore, level(m)->BonasScore + level(m)->ScoreVar, 30);

  engine::Button& button = *level(m)->AddFriendRandomPlayer;
  ASSERT_TRUE(pair.world.runUntil([&] { return button.interactable; }, 5)) << "not yet a friend";
  ASSERT_TRUE(button.press());
  EXPECT_FALSE(button.interactable);
  engine::Text& caption = *button.gameObject().child(0)->getComponent<engine::Text>();
  EXPECT_EQ(caption.text, "Request sended");
  pair.world.run(3);
  EXPECT_FALSE(button.interactable) << "the pending request counts as on the list";
  EXPECT_EQ(caption.text, "Request sended");
}

TEST(RaceTrack, ObjectsTheOtherPhoneCreatesOutsideTheRacesTemplatesAreNotBuilt) {
  RacePair pair;
  ASSERT_TRUE(pair.start());
  room::RoomClient& theirs = *pair.other->room;
  const room::ViewId id = theirs.instantiate("RaceTabs/Winner", room::Vec3{0, 0, 0}, room::Quat{0, 0, 0, 1});
  ASSERT_NE(id, 0);
  pair.world.frames(6);
  EXPECT_EQ(NetworkView::Find(*pair.master->app, id), nullptr);
  EXPECT_EQ(pair.master->app->find("Winner"), nullptr);
}

}  // namespace
}  // namespace duelrun::testing
