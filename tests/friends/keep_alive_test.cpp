// Connection loss: on the pre-game an opponent that goes silent is lost within the keep-alive's
// 3 seconds and this phone is back on the usable hub, while one late "Reciver" after 2.75 s of
// silence resets the count; the own phone's room service dropping while the internet works
// reconnects to the lobby by itself; back from the background without a network the phone
// restarts and logs in again once the network is back.
#include "platform/web/in_process_web_client.h"
#include "tests/friends/friends_rig.h"

namespace duelrun::testing {
namespace {

TEST(KeepAlive, AnOpponentCutOffOnThePreGameIsLostAndThisPhoneIsBackOnTheHub) {
  MatchWorld world;
  auto& a = world.phoneInLobby("Alpha1", 1);
  auto& b = world.phoneInLobby("Bravo1", 2);
  world.meet(a, b);
  ASSERT_TRUE(a.hub()->PreGamePanel->activeSelf());
  b.room->set_cut(true);
  float lowest = NetworkManager::Time_to_live;
  ASSERT_TRUE(world.runUntil(
      [&] {
        lowest = std::min(lowest, a.nm()->Timeout_timer);
        return !a.room->in_room();
      },
      3.2));
  EXPECT_LE(lowest, NetworkManager::DBM) << "lost by the keep-alive, not by the service";
  world.frames(2);
  EXPECT_FALSE(a.hub()->PreGamePanel->activeSelf());
  EXPECT_TRUE(a.hub()->Btn_activated);
  EXPECT_TRUE(a.hub()->Quickmatch_btn->interactable);
  EXPECT_EQ(a.nm()->OtherPlayerID, "");
  EXPECT_EQ(a.nm()->ReadyPlayers, 0);
  EXPECT_EQ(a.scene(), 1);
}

TEST(KeepAlive, OneLateReciverAfterTwoAndThreeQuarterSecondsKeepsTheOpponent) {
  MatchWorld world;
  auto& a = world.phoneInLobby("Alpha1", 1);
  auto& b = world.phoneInLobby("Bravo1", 2);
  world.meet(a, b);
  // From now on B's calls take 2.7 s to arrive: after the last one on time A hears nothing for
  // up to 2.75 s (whole periods of its own count), then the calls come again every 0.25 s.
  b.room->set_delay_ms(2700);
  float lowest = NetworkManager::Time_to_live;
  world.runUntil([&] {
    lowest = std::min(lowest, a.nm()->Timeout_timer);
    return false;
  }, 4);
  EXPECT_FLOAT_EQ(lowest, NetworkManager::DBM) << "the count went down to its last period";
  EXPECT_TRUE(a.room->in_room());
  EXPECT_EQ(a.nm()->state, States::InWaiting);
  EXPECT_EQ(a.nm()->OtherPlayerID, b.vnm()->MyPlayerId);
  EXPECT_TRUE(a.hub()->PreGamePanel->activeSelf());
}

TEST(OwnDisconnect, AServiceDropWithTheInternetUpReconnectsToTheLobby) {
  MatchWorld world;
  auto& a = world.phoneInLobby("Alpha1", 1);
  a.room->set_cut(true);
  ASSERT_TRUE(world.runUntil([&] { return a.room->state() == room::ClientState::Disconnected; }, 8));
  a.room->set_cut(false);
  ASSERT_TRUE(world.runUntil([&] { return a.room->in_lobby(); }, 5)) << "Xeconnect reconnects on its own";
  world.frames(2);
  EXPECT_EQ(a.nm()->state, States::InLobby);
  EXPECT_EQ(a.app->findWithTag("Connection_error"), nullptr);
  EXPECT_EQ(a.nm()->StateHistory().back(), States::InLobby);
}

TEST(OwnDisconnect, InTheBackgroundALongerSilenceKeepsTheConnection) {
  MatchWorld world;
  auto& a = world.phoneInLobby("Alpha1", 1);
  a.app->setPaused(true);
  EXPECT_EQ(a.room->disconnect_timeout(), 60000);
  a.room->set_cut(true);
  world.run(10);  // twice the time-out a phone in front has
  EXPECT_TRUE(a.room->in_lobby());
  a.room->set_cut(false);
  a.app->setPaused(false);
  EXPECT_EQ(a.room->disconnect_timeout(), 5000);
  world.run(1);
  EXPECT_TRUE(a.room->in_lobby());
  EXPECT_EQ(a.nm()->state, States::InLobby);
  EXPECT_EQ(a.app->findWithTag("Connection_error"), nullptr);
}

TEST(OwnDisconnect, BackFromTheBackgroundWithoutANetworkThePhoneRestartsAndLogsInAgainOnceItIsBack) {
  MatchWorld world;
  auto& a = world.phoneInLobby("Alpha1", 1);
  auto* chat = dynamic_cast<chat::InProcessChatClient*>(chatOf(a));
  auto* web = dynamic_cast<web::InProcessWebClient*>(a.app->services().get<web::WebClient>());
  const auto cut = [&](bool off) {
    a.room->set_cut(off);
    chat->set_cut(off);
    web->set_connected(!off);
  };
  a.app->setPaused(true);
  cut(true);
  world.run(10);
  a.app->setPaused(false);
  ASSERT_TRUE(world.runUntil([&] { return a.scene() == 0; }, 8)) << "the clean restart";
  EXPECT_EQ(a.room->state(), room::ClientState::Disconnected);
  EXPECT_FALSE(a.vnm()->CleanReset) << "a fresh account manager";
  cut(false);
  world.frames(2);
  a.app->find("MC/TTS")->getComponent<engine::Button>()->press();
  ASSERT_TRUE(world.runUntil([&] { return a.scene() == 1 && a.nm() && a.nm()->state == States::InLobby; }, 10));
  EXPECT_EQ(a.vnm()->Player_Name, "Alpha1");
}

}  // namespace
}  // namespace duelrun::testing
