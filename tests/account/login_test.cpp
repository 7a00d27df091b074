// Login: a new phone meets "User not found" and gets an account, a known phone passes the
// version check, an outdated client sees the update prompt, and every failure its console.
#include "account_test_support.h"
#include "game/scene_index.h"

namespace duelrun::testing {
namespace {

using backend::BackendError;
// Kind and text are both given by the caller, since login looks at the exact text as well as the
// failure.
BackendError error(ErrorKind kind, std::string message) { return {kind, std::move(message)}; }

TEST(Login, NewPhoneCreatesItsAccountAndReachesTheHubWithoutAVersionCheck) {
  Service service;
  TestPhone phone(service);
  phone.boot();
  // The loading panel is put up by hand, so that its absence a frame later proves that account
  // creation took it down.
  phone.vnm()->ShowLoadingFunx();
  phone.vnm()->LoginAccount();
  phone.frames(1);
  EXPECT_TRUE(phone.vnm()->CreatingUser);
  EXPECT_TRUE(phone.shown("MC/CreatingNewUserPanel"));
  EXPECT_FALSE(phone.loadingShown());
  // Frames run one at a time and stop on arrival, at most ten of them. The checks that follow then
  // see the hub before its first record read has had its frames.
  for (int i = 0; i < 10 && phone.app().scenes().active() != kHubScene; ++i) phone.frames(1);
  EXPECT_EQ(phone.app().scenes().active(), kHubScene);
  EXPECT_EQ(phone.vnm()->MyPlayerId.size(), 16u);
  EXPECT_EQ(phone.app().prefs().getInt("Selected_Character"), 1);
  // A phone that has just created its account goes straight to the hub. Only a login to an
  // existing account asks for the version.
  EXPECT_EQ(phone.faults().function_calls("CurrentVersion"), 0);

  // The hub's first record read finds no name and opens the name editor.
  phone.frames(5);
  EXPECT_TRUE(phone.vnm()->CreatingUser);
  EXPECT_NE(phone.app().findWithTag("NameEditor"), nullptr);
  EXPECT_NE(phone.app().findWithTag("PNM"), nullptr);
  EXPECT_EQ(phone.app().findWithTag("PNM")->parent(), &phone.vnm()->gameObject());
}

TEST(Login, KnownPhonePassesTheVersionCheckAndReadsItsRecord) {
  Service service;
  {
    // The inner scope ends this phone before the next one starts. The account stays in the
    // service, which outlives both.
    TestPhone first(service);
    first.toHub();
    int updates = 0;
    first.vnm()->Updates.subscribe(&updates, [&](Vemi_Net_Manager&) { ++updates; });
    first.vnm()->UpdateName("Runner01");
    first.frames(5);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(first.app().findWithTag("NameEditor"), nullptr);
    // The starting coins come with the name. An account without one holds 0, as the expired
    // session test shows.
    EXPECT_EQ(first.vnm()->Coins, 150);
    EXPECT_FALSE(first.loadingShown());
  }
  TestPhone again(service);  // same seed: the same device launched again
  again.toHub();
  // Each phone counts its own calls, so these numbers cover the second launch alone. One login is
  // enough for a known device, where a new one needs a second to register.
  EXPECT_EQ(again.faults().function_calls("CurrentVersion"), 1);
  EXPECT_EQ(again.faults().calls(BackendOperation::LoginWithDeviceId), 1);
  EXPECT_TRUE(again.logged("1.05 1.05"));
  Vemi_Net_Manager& vnm = *again.vnm();
  EXPECT_EQ(vnm.Player_Name, "Runner01");
  EXPECT_EQ(vnm.Coins, 150);
  EXPECT_EQ(vnm.CharacterUnlockValues, 11000);
  EXPECT_EQ(vnm.TotalWins, "0");
  EXPECT_EQ(vnm.MyPosition, "1");
  EXPECT_FALSE(vnm.CreatingUser);
  EXPECT_FALSE(again.loadingShown());
}

TEST(Login, OutdatedClientSeesTheUpdatePromptAndStaysOnTheBootScene) {
  // The service publishes a version above the client's 1.05, which is what makes this client
  // outdated.
  Service service("1.06");
  {
    TestPhone first(service);
    first.toHub();  // account creation skips the version check
  }
  TestPhone phone(service);
  phone.boot();
  phone.vnm()->ShowLoadingFunx();
  phone.vnm()->LoginAccount();
  phone.frames(10);
  EXPECT_EQ(phone.app().scenes().active(), kBootScene);
  engine::GameObject* prompt = phone.app().find("MC/ClientExpireUI");
  ASSERT_NE(prompt, nullptr);
  // The prompt's parts are reached by position: below its first child, index 2 is the text and
  // index 1 the button. Reordering those children breaks this test.
  EXPECT_EQ(prompt->child(0)->child(2)->getComponent<engine::Text>()->text, "New Version 1.06 Available On Play Store");
  EXPECT_FALSE(phone.loadingShown());
  prompt->child(0)->child(1)->getComponent<engine::Button>()->press();
  EXPECT_EQ(phone.app().device().openedUrls, std::vector<std::string>{Vemi_Net_Manager::kStorePage});
}

TEST(Login, FailuresOpenTheirConsoles) {
  struct Case {
    const char* what;
    std::function<void(backend::FaultyBackendClient&)> arm;
    const char* console;
  };
  // The second row differs from the refusal a new phone gets only by its exclamation mark, and
  // still ends in the login console. Only the exact text starts account creation, so a similar
  // message must not.
  const Case cases[] = {
      {"no connection", [](auto& f) { f.fail(BackendOperation::LoginWithDeviceId); }, "Failed to login Error 010 "},
      {"a message that only contains the words",
       [](auto& f) { f.fail(BackendOperation::LoginWithDeviceId, {error(ErrorKind::NotFound, "User not found!")}); },
       "Failed to login Error 010 "},
      {"version call fails", [](auto& f) { f.fail_function("CurrentVersion"); }, "Version Crash Code C01"},
  };
  for (const Case& c : cases) {
    Service service;
    {
      // The account has to exist beforehand. Otherwise the phone would create one and never make
      // the version call that the last row lets fail.
      TestPhone first(service);
      first.toHub();
    }
    TestPhone phone(service);
    phone.boot();
    c.arm(phone.faults());
    phone.vnm()->LoginAccount();
    phone.frames(10);
    EXPECT_EQ(phone.consoles(), std::vector<std::string>{c.console}) << c.what;
    EXPECT_EQ(phone.app().scenes().active(), kBootScene) << c.what;
    // None of these failures is retried: the login is sent once, even when it is the version call
    // after it that fails.
    EXPECT_EQ(phone.faults().calls(BackendOperation::LoginWithDeviceId), 1) << c.what;
  }
}

TEST(Login, MalformedVersionRepliesCrash) {
  // The version rule itself, through a service that publishes odd versions.
  struct Case {
    const char* version;
    int scene;
    const char* console;
  };
  // Versions are compared as numbers. 1.04 is below the client's 1.05 and passes, 1.050 equals it
  // and passes, and 2 is above it, so the phone stays in the boot scene without a console. A text
  // such as "one" cannot be read as a number and opens the version console.
  const Case cases[] = {{"1.04", 1, nullptr}, {"1.050", 1, nullptr}, {"2", 0, nullptr}, {"one", 0, "Version Crash Code C01"},
                        {"", 0, "Version Crash Code C01"}};
  for (const Case& c : cases) {
    Service service(c.version);
    {
      TestPhone first(service);
      // Creating the account skips the version check, so this phone gets through whatever the
      // service publishes.
      first.toHub();
    }
    TestPhone phone(service);
    phone.boot();
    phone.vnm()->LoginAccount();
    phone.frames(10);
    EXPECT_EQ(phone.app().scenes().active(), c.scene) << c.version;
    EXPECT_EQ(phone.consoles(), c.console ? std::vector<std::string>{c.console} : std::vector<std::string>{})
        << c.version;
  }
}

TEST(Login, FailedRegistrationKeepsTheCreationPanel) {
  Service service;
  TestPhone phone(service);
  phone.boot();
  // The first login is refused as unknown (a new phone); the registration then fails.
  phone.vnm()->LoginAccount();
  // The fault is set only after the first login has been sent, so it meets the second one, which
  // registers the device. Set any earlier, it would replace the refusal that starts account
  // creation.
  phone.faults().fail(BackendOperation::LoginWithDeviceId, {error(ErrorKind::Unavailable, "storage down")});
  phone.frames(10);
  // Both steps use the same backend operation: one call for the refused login and one for the
  // failed registration.
  EXPECT_EQ(phone.faults().calls(BackendOperation::LoginWithDeviceId), 2);
  EXPECT_TRUE(phone.shown("MC/CreatingNewUserPanel"));
  EXPECT_TRUE(phone.vnm()->CreatingUser);
  EXPECT_EQ(phone.app().scenes().active(), kBootScene);
  EXPECT_TRUE(phone.consoles().empty());
}

TEST(Login, ExpiredSessionLogsInAgainOnceAndRepeatsTheCall) {
  Service service;
  TestPhone phone(service);
  phone.toHub();
  // A day and an hour is longer than a session lasts, so the next call is refused as expired.
  service.clock().advance(std::chrono::hours(25));
  const int logins = phone.faults().calls(BackendOperation::LoginWithDeviceId);
  // A value the service would not send, so that the 0 read below proves that the repeated call was
  // answered.
  phone.vnm()->Coins = -1;
  phone.vnm()->GetCoins();
  phone.frames(6);
  EXPECT_EQ(phone.faults().calls(BackendOperation::LoginWithDeviceId), logins + 1);
  // The refused call and its repeat. Reaching the hub without a name had read no inventory before.
  EXPECT_EQ(phone.faults().calls(BackendOperation::GetInventory), 2);
  EXPECT_EQ(phone.vnm()->Coins, 0);
  EXPECT_TRUE(phone.consoles().empty());

  // A second refusal after logging in again ends in the general console.
  phone.faults().fail(BackendOperation::GetInventory, {error(ErrorKind::SessionExpired, "Session expired"), 2});
  // The order is refusal, new login, repeat, second refusal. The login count therefore rises by
  // just one more, and the console ends what would otherwise go round for as long as the service
  // refuses.
  phone.vnm()->GetCoins();
  phone.frames(6);
  EXPECT_EQ(phone.faults().calls(BackendOperation::LoginWithDeviceId), logins + 2);
  EXPECT_EQ(phone.consoles(), std::vector<std::string>{"Failed to login Error 010 "});
}

TEST(Login, SecondManagerDestroysItselfWhileTheFirstLives) {
  Service service;
  TestPhone phone(service);
  phone.boot();
  Vemi_Net_Manager* first = phone.vnm();
  // Loading the boot scene again brings in another manager. The pointer comparison and the tag
  // count show together that the first one stayed and the newcomer is gone.
  phone.app().scenes().load(kBootScene);
  phone.frames(2);
  EXPECT_EQ(phone.vnm(), first);
  EXPECT_EQ(phone.app().findAllWithTag("VNM").size(), 1u);
  EXPECT_EQ(phone.app().device().sleepTimeout, -1);
}

}  // namespace
}  // namespace duelrun::testing
