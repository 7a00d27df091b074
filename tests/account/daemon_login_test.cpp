// The whole login over the network: a phone with the HTTP back-end client and the libcurl
// web client against a spawned duelrun-server, its probe asking the daemon's health endpoint.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "account/account_manager.h"
#include "account/connectivity_probes.h"
#include "content/content.h"
#include "game/scene_index.h"
#include "platform/backend/http_backend_client.h"
#include "platform/web/curl_web_client.h"
#include "tests/backend/backend_test_support.h"
#include "tests/backend/daemon_process.h"
#include "wiring/backend_services.h"

namespace duelrun {
namespace {

// A phone that reaches a daemon on this machine over real HTTP. The constructor provides both
// clients before it loads the boot scene, then runs one frame; vnm() dereferences the account
// manager unchecked, so it relies on that scene having created it.
class NetworkPhone {
 public:
  NetworkPhone(int port, const std::filesystem::path& data) : app_(config(data)) {
    content::install(app_);
    backend::HttpBackendClientOptions options;
    options.port = port;
    wiring::provideBackend(app_, std::make_shared<backend::HttpBackendClient>(options));
    wiring::provideWeb(app_, std::make_shared<web::CurlWebClient>(),
               web::WebSettings{"http://127.0.0.1:" + std::to_string(port) + "/health"});
    app_.scenes().loadNow(kBootScene);
    frame();
  }
  engine::App& app() { return app_; }
  Vemi_Net_Manager& vnm() { return *Vemi_Net_Manager::VNM(app_); }
  // Runs frames in wall time until `done` holds; false after 20 s.
  template <class Pred>
  bool until(Pred done) {
    // The limit is in wall time, because the daemon answers in wall time. The phone's clock gains
    // 16.667 ms per pass while the pass sleeps only 2 ms, so game time can run well ahead of it. A
    // condition that already holds returns true without running a frame.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  void frame() {
    app_.frame(clock_);
    clock_ += 16'667;
  }

 private:
  static engine::AppConfig config(const std::filesystem::path& data) {
    engine::AppConfig c;
    // This directory is what makes two phone objects the same device.
    c.dataDir = data;
    return c;
  }
  engine::App app_;
  int64_t clock_ = 0;
};

TEST(LoginOverHttp, NewPhoneThenKnownPhoneAgainstTheDaemon) {
  backend::testing::TempDir server, phoneData;
  // Port 0 lets the system pick a free port, which the daemon object then reports, so parallel
  // runs do not collide.
  backend::testing::DaemonProcess daemon({"--data", server.path().string(), "--backend-port", "0"});
  const int port = daemon.port();
  ASSERT_GT(port, 0);

  std::string playerId;
  {
    // The inner scope destroys the first phone before the second one opens the same data
    // directory.
    NetworkPhone phone(port, phoneData.path());
    // -1 stands for no answer yet; the callback turns it into 0 or 1, which ends the wait either
    // way.
    int probed = -1;
    phone.vnm().CheckInternetConnection([&](bool c) { probed = c; });
    ASSERT_TRUE(phone.until([&] { return probed >= 0; }));
    EXPECT_EQ(probed, 1) << "the daemon's health endpoint counts as connected";

    phone.vnm().LoginAccount();
    ASSERT_TRUE(phone.until([&] { return phone.app().scenes().active() == kHubScene; })) << "new phone reaches the hub";
    playerId = phone.vnm().MyPlayerId;
    EXPECT_EQ(playerId.size(), 16u);
    ASSERT_TRUE(phone.until([&] { return phone.app().findWithTag("NameEditor") != nullptr; }));
    phone.vnm().UpdateName("NetRunner");
    // Waits for the coins and for the end of user creation, so that the new record is complete
    // before this phone goes away.
    ASSERT_TRUE(phone.until([&] { return phone.vnm().Coins == 150 && !phone.vnm().CreatingUser; }));
  }
  // The same data directory: the same device launched again.
  NetworkPhone phone(port, phoneData.path());
  int updates = 0;
  // Subscribed before the login, so the first update cannot be missed.
  phone.vnm().Updates.subscribe(&updates, [&](Vemi_Net_Manager&) { ++updates; });
  phone.vnm().LoginAccount();
  ASSERT_TRUE(phone.until([&] { return updates > 0; })) << "version check passed and the record was read";
  EXPECT_EQ(phone.app().scenes().active(), kHubScene);
  EXPECT_EQ(phone.vnm().MyPlayerId, playerId);
  // This phone object never sets a name, so the name must have outlived the first one.
  EXPECT_EQ(phone.vnm().Player_Name, "NetRunner");
  EXPECT_EQ(phone.vnm().Coins, 150);
  EXPECT_EQ(phone.vnm().CharacterUnlockValues, 11000);
  // The position is waited for, as it may arrive later than the record.
  ASSERT_TRUE(phone.until([&] { return phone.vnm().MyPosition == "1"; }));
}

}  // namespace
}  // namespace duelrun
