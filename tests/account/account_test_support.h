// A phone with the game's content on an in-process back-end that fails on demand, its web
// client steerable, and a simulated frame clock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/account_manager.h"
#include "account/error_console.h"
#include "content/content.h"
#include "game/scene_index.h"
#include "hosting/in_process_services.h"
#include "in_process/in_process_backend_client.h"
#include "platform/backend/faulty_backend_client.h"
#include "platform/web/in_process_web_client.h"
#include "server/backend/backend_core.h"
#include "server/backend/sqlite_storage.h"
#include "server/tickets/random_ids.h"
#include "tests/backend/backend_test_support.h"

namespace duelrun::testing {

using backend::BackendOperation;
using backend::ErrorKind;
using backend::Fault;

// One back-end service for any number of phones.
class Service {
 public:
  explicit Service(std::string currentVersion = "1.05")
      : storage_(dir_.path() / "backend.sqlite3"), core_(storage_, clock_, settings(std::move(currentVersion))) {}
  backend::BackendCore& core() { return core_; }
  ManualClock& clock() { return clock_; }

 private:
  static backend::BackendSettings settings(std::string version) {
    backend::BackendSettings s;
    s.ticket_key = backend::random_bytes(32);
    s.current_version = std::move(version);
    return s;
  }
  backend::testing::TempDir dir_;
  ManualClock clock_;
  backend::SqliteStorage storage_;
  backend::BackendCore core_;
};

// Phones with the same seed share a device id, so a second one is the same phone launched again.
class TestPhone {
 public:
  TestPhone(Service& service, uint64_t seed = 7) : app_(config(seed)) {
    content::install(app_);
    services_ = hosting::equipInProcess(app_, service.core(), true);
    app_.log().setMinimum(engine::LogLevel::Debug);
    app_.log().setSink([this](engine::LogLevel, std::string_view line) { log_.emplace_back(line); });
  }

  engine::App& app() { return app_; }
  backend::FaultyBackendClient& faults() { return *services_.faults; }
  web::InProcessWebClient& web() { return *services_.web; }
  Vemi_Net_Manager* vnm() { return Vemi_Net_Manager::VNM(app_).get(); }
  const std::vector<std::string>& log() const { return log_; }
  bool logged(const std::string& line) const {
    for (auto& l : log_)
      if (l.find(line) != std::string::npos) return true;
    return false;
  }

  void boot() {
    app_.scenes().loadNow(kBootScene);
    frames(1);
  }
  // Boots, logs in and waits for the hub.
  void toHub() {
    boot();
    vnm()->LoginAccount();
    for (int i = 0; i < 600 && app_.scenes().active() != kHubScene; ++i) frames(1);
    ASSERT_EQ(app_.scenes().active(), kHubScene);
    frames(3);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      app_.frame(clock_);
      clock_ += 16'667;
    }
  }
  void run(double seconds) { frames(static_cast<int>(seconds * 60 + 0.5)); }

  // The messages of every console panel up, in creation order.
  std::vector<std::string> consoles() {
    std::vector<std::string> out;
    for (auto& o : app_.objects())
      if (!o->destroyPending())
        if (auto* f = o->getComponent<ErrorFuntions>(); f && f->ErrorValue) out.push_back(f->ErrorValue->text);
    return out;
  }
  bool shown(const std::string& path) { return app_.find(path) != nullptr; }
  bool loadingShown() { return shown("MC/LoadingPanel"); }

 private:
  static engine::AppConfig config(uint64_t seed) {
    engine::AppConfig c;
    c.seed = seed;
    return c;
  }
  engine::App app_;
  hosting::InProcessServices services_;
  std::vector<std::string> log_;
  int64_t clock_ = 0;
};

}  // namespace duelrun::testing
