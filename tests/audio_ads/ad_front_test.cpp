// The ad front: one live copy across scene loads, the alternation of interstitial
// requests, and the house ads shown as panels that load again after closing.
#include <gtest/gtest.h>

#include "audio_ads/ad_front.h"
#include "game/scene_index.h"
#include "platform/ads/house_ad_client.h"

namespace duelrun {
namespace {

using ads::HouseAdClient;

// Runs the ad front in a small two-scene app on a simulated clock and judges it by the panels that
// appear under the house ad canvas and by the captured log. The boot scene's builder creates the
// ad object, so each load of that scene adds another candidate for the single live front. The
// tests ask the front for an ad, run frames past the relevant delay and then look a panel up by
// name. Loading and presenting both take simulated time, so every expectation depends on how long
// was run before it. The fixture has already run 1.5 seconds, which leaves a first interstitial
// ready.
class AdFront : public ::testing::Test {
 protected:
  AdFront() : app(engine::AppConfig{}) {
    app.declareTag("AM");
    ads::installHouseAds(app);
    app.scenes().add(0, "Boot", [](engine::App& a) { addAdObject(a); });
    app.scenes().add(1, "Hub", [](engine::App&) {});
    app.scenes().loadNow(kBootScene);
    log.clear();
    app.log().setMinimum(engine::LogLevel::Debug);
    app.log().setSink([this](engine::LogLevel, std::string_view line) { log.emplace_back(line); });
    run(1.5);  // the first interstitial loads
  }
  // Static because a scene builder is handed only the app, which may outlast a single load; it
  // uses nothing from the fixture.
  static void addAdObject(engine::App& a) {
    engine::GameObject& o = a.createObject("AdObject");
    o.setTag("AM");
    o.addComponent<Advert_Handler>();
    o.addComponent<AdNetAM>();
  }
  // Steps whole frames until the time is reached, and the clock carries over to the next call. For
  // example, `run(0.1)` covers 100,000 microseconds with six frames of 16,667 and ends 2
  // microseconds past the mark.
  void run(double seconds) {
    const int64_t until = clock + engine::toMicros(seconds);
    while (clock < until) {
      app.frame(clock);
      clock += 16'667;
    }
  }
  // Looks the live front up on each use instead of keeping a reference, so a test sees whichever
  // copy is current after a scene load.
  Advert_Handler& front() { return *Advert_Handler::AHInstance(app); }
  bool shown(const char* name) { return app.find(std::string("HouseAdCanvas/") + name) != nullptr; }
  // Call this only while the interstitial is up, because the button lookup is used unchecked. The
  // short run afterwards lets the panel disappear before the caller looks again.
  void closeInterstitial() {
    app.find(std::string("HouseAdCanvas/") + HouseAdClient::kInterstitialName + "/Close")
        ->getComponent<engine::Button>()
        ->press();
    run(0.1);
  }

  engine::App app;
  std::vector<std::string> log;
  int64_t clock = 0;
};

TEST_F(AdFront, AnInterstitialGoesUpAWhileAfterItIsAskedFor) {
  front().Start_Inter();
  // The two runs straddle the delay: 0.1 s before it nothing may show, and 0.1 s after it the
  // panel must be there.
  run(HouseAdClient::kPresentSeconds - 0.1);
  EXPECT_FALSE(shown(HouseAdClient::kInterstitialName)) << "the screen that asked stays readable";
  run(0.2);
  ASSERT_TRUE(shown(HouseAdClient::kInterstitialName));
  const engine::GameObject* close =
      app.find(std::string("HouseAdCanvas/") + HouseAdClient::kInterstitialName + "/Close");
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(close->activeInHierarchy());
  closeInterstitial();
  EXPECT_FALSE(shown(HouseAdClient::kInterstitialName));
}

// The 1.5 s at the end of each round gives the next interstitial time to load. A missing panel in
// rounds two and four is therefore a skipped request and not an empty stock.
TEST_F(AdFront, InterstitialRequestsAlternate) {
  std::vector<bool> shownPerRequest;
  for (int i = 0; i < 4; ++i) {
    front().Start_Inter();
    run(HouseAdClient::kPresentSeconds + 0.1);
    const bool up = shown(HouseAdClient::kInterstitialName);
    shownPerRequest.push_back(up);
    if (up) closeInterstitial();
    run(1.5);  // the next one loads
  }
  EXPECT_EQ(shownPerRequest, (std::vector<bool>{true, false, true, false}));
}

// The turn moves on with every request, whatever came of it. Request one shows, two is skipped,
// three has its turn but finds nothing loaded, and four is skipped again. If the empty third
// request did not count, the fourth would show an ad.
TEST_F(AdFront, ARequestWithNothingLoadedStillCountsForTheSkip) {
  front().Start_Inter();
  run(HouseAdClient::kPresentSeconds + 0.1);
  closeInterstitial();
  front().Start_Inter();  // skipped
  front().Start_Inter();  // shows, but none has loaded again yet
  run(HouseAdClient::kPresentSeconds + 0.1);
  EXPECT_FALSE(shown(HouseAdClient::kInterstitialName));
  EXPECT_TRUE(front().NOAD);
  run(1.5);
  front().Start_Inter();  // skipped although one is loaded now
  run(HouseAdClient::kPresentSeconds + 0.1);
  EXPECT_FALSE(shown(HouseAdClient::kInterstitialName));
}

TEST_F(AdFront, OneLiveFrontAcrossScenes) {
  Advert_Handler* first = &front();
  app.scenes().load(kHubScene);
  run(0.1);
  app.scenes().load(kBootScene);  // the boot scene holds another ad object
  run(0.1);
  // The same address and a single tagged object show that the older front survived and the boot
  // scene's new copy went away.
  EXPECT_EQ(&front(), first);
  EXPECT_EQ(app.findAllWithTag("AM").size(), 1u);
  front().Start_Inter();
  run(HouseAdClient::kPresentSeconds + 0.1);
  EXPECT_TRUE(shown(HouseAdClient::kInterstitialName));
}

TEST_F(AdFront, BannersAndTheirLogLines) {
  front().StartShowingBanners();
  run(0.1);
  EXPECT_TRUE(shown(HouseAdClient::kBannerName));
  front().HideBanners();
  run(0.1);
  EXPECT_FALSE(shown(HouseAdClient::kBannerName));
  const std::vector<std::string> expected = {"[AdNet] BannerdDelegate: opened ", "[AdNet] Banner ad has been shown.",
                                             "[AdNet] BannerdDelegate: closed ", "[AdNet] Banner ad has been closed."};
  // Compares the complete log, so a line from loading the interstitial or an extra delegate call
  // would fail the test too.
  EXPECT_EQ(log, expected);
}

TEST_F(AdFront, ARewardedVideoPaysNothingButLogs) {
  front().Start_Reward();
  run(0.1);
  // Closing the video is what leads to the reward line. The log is searched rather than compared,
  // since other lines may stand around it.
  app.find(std::string("HouseAdCanvas/") + HouseAdClient::kVideoName + "/Close")->getComponent<engine::Button>()->press();
  run(0.1);
  EXPECT_NE(std::find(log.begin(), log.end(), "[AdNet] Reward video ad reward, give rewards to the player."), log.end());
}

TEST_F(AdFront, WithoutAnAdClientNothingHappens) {
  engine::App bare(engine::AppConfig{});
  bare.declareTag("AM");
  engine::GameObject& o = bare.createObject("AdObject");
  auto& handler = o.addComponent<Advert_Handler>();
  o.addComponent<AdNetAM>();
  // One frame runs first so that the components have started before the front is used without a
  // client.
  bare.frame(0);
  handler.StartShowingBanners();
  handler.Start_Inter();
  bare.frame(16'667);
  EXPECT_EQ(bare.log().errorCount(), 0);
}

}  // namespace
}  // namespace duelrun
