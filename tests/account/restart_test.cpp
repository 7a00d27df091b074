// The clean restart with its two waits, app pause and resume, and the loading panel.
#include "account/match_services_link.h"
#include "account_test_support.h"
#include "game/scene_index.h"

namespace duelrun::testing {
namespace {

// A room client that stays connected until told otherwise.
class FakeLink : public MatchServicesLink {
 public:
  // The fake only counts the request and leaves `disconnected` as it is. A test decides by itself
  // when the room reports its end, so it can hold a restart in its wait.
  void disconnectRoom() override { ++roomDisconnects; }
  bool roomDisconnected() const override { return disconnected; }
  // Keeps each value in call order, so a test can compare the whole sequence and not just the last
  // time-out set.
  void setRoomDisconnectTimeout(int ms) override { timeouts.push_back(ms); }
  void disconnectChat() override { ++chatDisconnects; }
  bool disconnected = false;
  int roomDisconnects = 0, chatDisconnects = 0;
  std::vector<int> timeouts;
};

// Counts its frames; its routine stops with the reset.
class Ticker : public engine::Component {
 public:
  engine::Routine Tick() {
    for (;;) {
      co_await engine::NextFrame();
      ++ticks;
    }
  }
  // The routine belongs to this component and adds one tick per frame, so a count that stands
  // still while the object lives means the routine was stopped.
  void start() override { startRoutine(Tick()); }
  int ticks = 0;
};

// The ticker's object is exempt from scene loads, so it outlives the reset. Its tick count can
// then tell a stopped routine from a destroyed object.
TEST(CleanRestart, WithoutARoomClientResetsOnTheNextFrameWithAFreshManager) {
  Service service;
  TestPhone phone(service);
  phone.toHub();
  engine::GameObject& kept = phone.app().createObject("KeptTicker");
  phone.app().dontDestroyOnLoad(&kept);
  auto& ticker = kept.addComponent<Ticker>();
  phone.frames(2);
  // This pointer is used only up to the first frame after the restart. The reset replaces the
  // manager, so later checks fetch it again through `vnm()`.
  Vemi_Net_Manager* old = phone.vnm();
  old->CleanRestart();
  EXPECT_TRUE(old->CleanReset);
  EXPECT_TRUE(phone.loadingShown());
  phone.frames(3);
  EXPECT_EQ(phone.app().scenes().active(), kBootScene);
  ASSERT_NE(phone.vnm(), nullptr);
  EXPECT_FALSE(phone.vnm()->CleanReset);
  EXPECT_EQ(phone.app().findAllWithTag("VNM").size(), 1u);
  EXPECT_EQ(phone.app().findWithTag("PNM"), nullptr) << "went with the old manager";
  // The count is read after the reset and compared three frames later. Equality shows the routine
  // ended with the reset and was not started again by the boot scene.
  const int ticks = ticker.ticks;
  phone.frames(3);
  EXPECT_EQ(ticker.ticks, ticks) << "every routine stopped";

  // The fresh manager logs in again.
  phone.vnm()->LoginAccount();
  phone.frames(6);
  EXPECT_EQ(phone.app().scenes().active(), kHubScene);
}

// Both waits are timed from the latest request. The second request comes at 3 s, so at 7.5 s only
// 4.5 s of its five have passed and the hub stays. One more second makes 5.5 s and the boot scene
// is up.
TEST(CleanRestart, WaitsForTheRoomOrFiveSecondsAfterTheLastRequest) {
  Service service;
  TestPhone phone(service);
  auto link = std::make_shared<FakeLink>();
  phone.app().services().provide<MatchServicesLink>(link);
  phone.toHub();
  phone.vnm()->CleanRestart();
  EXPECT_EQ(link->roomDisconnects, 1);
  EXPECT_EQ(link->chatDisconnects, 1) << "the match manager object has its chat child";
  phone.run(3);
  phone.vnm()->CleanRestart();  // restarts both waits
  phone.run(4.5);
  EXPECT_EQ(phone.app().scenes().active(), kHubScene) << "7.5 s after the first request, 4.5 after the second";
  phone.run(1);
  EXPECT_EQ(phone.app().scenes().active(), kBootScene);

  // Once the room reports itself disconnected, the reset does not wait for the time-out.
  phone.vnm()->LoginAccount();
  phone.frames(6);
  ASSERT_EQ(phone.app().scenes().active(), kHubScene);
  // The fake still reports a connected room, so ten frames pass with the hub in place. Setting the
  // flag afterwards is the only change, which ties the reset to the room's report.
  phone.vnm()->CleanRestart();
  phone.frames(10);
  EXPECT_EQ(phone.app().scenes().active(), kHubScene);
  link->disconnected = true;
  phone.frames(3);
  EXPECT_EQ(phone.app().scenes().active(), kBootScene);
}

// Two calls are left unanswered when the restart begins. If an old answer reached the new manager,
// it would show up as coins other than 0 or as a loading panel.
TEST(CleanRestart, AnswersForAReplacedManagerAreDropped) {
  Service service;
  TestPhone phone(service);
  phone.toHub();
  phone.vnm()->Playerinfo();
  phone.vnm()->OfflineGameEnd(100);
  phone.vnm()->CleanRestart();
  phone.frames(6);  // the old manager is gone before or as its answers arrive
  EXPECT_EQ(phone.app().scenes().active(), kBootScene);
  EXPECT_EQ(phone.vnm()->Coins, 0);
  EXPECT_FALSE(phone.loadingShown());
}

TEST(PauseAndResume, ResumeProbesAndRestartsWithoutAConnection) {
  for (bool online : {true, false}) {
    Service service;
    TestPhone phone(service);
    auto link = std::make_shared<FakeLink>();
    // The room already counts as disconnected, so the offline pass can restart within the four
    // frames below instead of waiting for the five-second time-out.
    link->disconnected = true;
    phone.app().services().provide<MatchServicesLink>(link);
    phone.toHub();
    phone.app().setPaused(true);
    EXPECT_TRUE(phone.logged("UnFocus"));
    phone.web().set_connected(online);
    phone.app().setPaused(false);
    EXPECT_TRUE(phone.logged("Focus"));
    // Comparing the whole list also checks the order: the long time-out is set first and the short
    // one last, with no other value across the pause and the resume.
    EXPECT_EQ(link->timeouts, (std::vector<int>{60000, 5000}));
    EXPECT_TRUE(phone.loadingShown());
    phone.frames(4);
    // Scene 1 is the hub and 0 the boot scene. With a connection the player stays in the hub and
    // the panel goes away; without one the game restarts.
    EXPECT_EQ(phone.app().scenes().active(), online ? 1 : 0) << online;
    if (online) {
      EXPECT_FALSE(phone.loadingShown());
    }
  }
}

TEST(LoadingPanel, AtMostOneAndGoneWithItsCanvas) {
  Service service;
  TestPhone phone(service);
  phone.boot();
  phone.vnm()->ShowLoadingFunx();
  phone.vnm()->ShowLoadingFunx();
  phone.frames(1);
  int panels = 0;
  // Counts over all objects, because a lookup by name would find one panel and hide a duplicate.
  for (auto& o : phone.app().objects())
    if (o->name() == "LoadingPanel") ++panels;
  EXPECT_EQ(panels, 1);
  phone.app().scenes().load(kHubScene);
  phone.frames(2);
  // The scene load destroyed the canvas and the panel on it. The manager's handle must read as
  // empty by now, or the next show request would take the lost panel for a live one.
  EXPECT_FALSE(phone.vnm()->Loading_Container);
  phone.vnm()->ShowLoadingFunx();
  EXPECT_TRUE(phone.loadingShown()) << "a new panel on the new canvas";
  phone.vnm()->DestroyLoadingFunx();
  phone.frames(1);
  EXPECT_FALSE(phone.loadingShown());
}

// A second create request must leave a single object. Destroying twice is allowed: the second call
// finds nothing and writes the one console line expected at the end, so the first call wrote none.
TEST(MatchManagerObject, CreatedOnceAndDestroyedOnRequest) {
  Service service;
  TestPhone phone(service);
  phone.toHub();
  engine::GameObject* pnm = phone.app().findWithTag("PNM");
  ASSERT_NE(pnm, nullptr);
  phone.vnm()->Create_PNM_Instance();
  EXPECT_EQ(phone.app().findAllWithTag("PNM").size(), 1u);
  phone.app().scenes().load(kHubScene);
  phone.frames(3);
  EXPECT_EQ(phone.app().findWithTag("PNM"), pnm) << "kept across loads with the manager";
  phone.vnm()->Destroy_PNM_Instance();
  phone.frames(1);
  EXPECT_EQ(phone.app().findWithTag("PNM"), nullptr);
  phone.vnm()->Destroy_PNM_Instance();
  EXPECT_EQ(phone.consoles(), std::vector<std::string>{"Network Issue Error 030"});
}

}  // namespace
}  // namespace duelrun::testing
