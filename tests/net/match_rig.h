// Phones with the game's content on one in-process back-end, room and chat service, all on
// one simulated clock that every frame moves forward for every phone at once.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/account_manager.h"
#include "account/error_console.h"
#include "content/content.h"
#include "game/scene_index.h"
#include "hosting/in_process_services.h"
#include "in_process/in_process_chat_client.h"
#include "in_process/in_process_room_client.h"
#include "menus/hub.h"
#include "net/match_manager.h"
#include "server/backend/backend_core.h"
#include "server/backend/sqlite_storage.h"
#include "server/chat/chat_core.h"
#include "server/room/room_core.h"
#include "server/tickets/random_ids.h"
#include "server/tickets/session_tickets.h"
#include "tests/backend/backend_test_support.h"
#include "wiring/match_services.h"

namespace duelrun::testing {

using States = NetworkManager::States;

class MatchWorld {
 public:
  struct Phone {
    std::unique_ptr<engine::App> app;
    room::InProcessRoomClient* room = nullptr;
    NetworkManager* nm() const { return NetworkManager::NM(*app).get(); }
    Vemi_Net_Manager* vnm() const { return Vemi_Net_Manager::VNM(*app).get(); }
    MultiplayerUI* hub() const { return app->findObjectOfType<MultiplayerUI>(); }
    int scene() const { return app->scenes().active(); }
  };

  MatchWorld()
      : key_(backend::random_bytes(32)),
        storage_(dir_.path() / "backend.sqlite3"),
        backend_(storage_, clock_, backendSettings(key_)),
        tickets_(key_, std::chrono::hours(24)),
        roomCore_(tickets_, clock_, roomSettings(backend_.core)),
        roomServer_(roomCore_, clock_),
        chatCore_(tickets_, clock_, chat::ChatCoreSettings{}),
        chatServer_(chatCore_, clock_) {}

  // A new phone on the boot screen, before its touch to start.
  Phone& phoneAtBoot(const std::string& name) {
    auto phone = std::make_unique<Phone>();
    engine::AppConfig config;
    config.seed = 100 + phones_.size();
    config.label = name;
    phone->app = std::make_unique<engine::App>(config);
    engine::App& app = *phone->app;
    app.log().setMinimum(engine::LogLevel::Error);
    content::install(app);
    hosting::equipInProcess(app, backend_.core_ref());
    auto roomClient = std::make_shared<room::InProcessRoomClient>(roomServer_);
    phone->room = roomClient.get();
    wiring::provideMatchServices(app, roomClient, std::make_shared<chat::InProcessChatClient>(chatServer_));
    phones_.push_back(std::move(phone));
    Phone& p = *phones_.back();

    app.scenes().loadNow(kBootScene);
    frames(1);
    return p;
  }

  // A new phone, logged in and named, standing in the hub's lobby with `character` selected.
  Phone& phoneInLobby(const std::string& name, int character) {
    Phone& p = phoneAtBoot(name);
    engine::App& app = *p.app;
    app.find("MC/TTS")->getComponent<engine::Button>()->press();
    runUntil([&] { return app.findWithTag("NameEditor") != nullptr; });
    engine::GameObject* editor = app.findWithTag("NameEditor");
    EXPECT_NE(editor, nullptr);
    if (!editor) return p;
    editor->findChild("Frame/UserinputedName")->getComponent<engine::TextInput>()->submit(name);
    editor->findChild("Frame/Confirm")->getComponent<engine::Button>()->press();
    runUntil([&] { return !app.findWithTag("NameEditor") && p.nm() && p.nm()->state == States::InLobby; });
    EXPECT_EQ(p.nm() ? p.nm()->state : States::Disconnected, States::InLobby);
    app.prefs().setInt("Selected_Character", character);
    return p;
  }

  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      for (auto& p : phones_) p->app->frame(micros_);
      micros_ += 16'667;
      clock_.advance(std::chrono::milliseconds(17));
    }
  }
  void run(double seconds) { frames(static_cast<int>(seconds * 60 + 0.5)); }
  // Runs frames until `done` holds, for at most `seconds`; true if it came to hold.
  template <class Pred>
  bool runUntil(Pred done, double seconds = 30) {
    for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
      if (done()) return true;
      frames(1);
    }
    return done();
  }

  // A cloud function called as phone `p`'s player, straight on the back-end.
  backend::Result<nlohmann::json> call(Phone& p, const std::string& name, const backend::FunctionArgs& args) {
    auto r = backend_.core.execute_function(tickets_.issue(p.vnm()->MyPlayerId, clock_.now_ms()), name, args, false);
    if (!r) return r.error();
    return r.value().result;
  }

  // Phone `a` presses Quick Match, phone `b` once `a` waits in its room; both then meet.
  void meet(Phone& a, Phone& b) {
    ASSERT_TRUE(a.hub()->Quickmatch_btn->press());
    ASSERT_TRUE(runUntil([&] { return a.nm()->state == States::FindingMatch; }));
    ASSERT_TRUE(b.hub()->Quickmatch_btn->press());
    ASSERT_TRUE(runUntil([&] { return a.nm()->ReadyPlayers == 2 && b.nm()->ReadyPlayers == 2; }));
  }

 private:
  struct Backend {
    Backend(backend::SqliteStorage& storage, ManualClock& clock, backend::BackendSettings settings)
        : core(storage, clock, std::move(settings)) {}
    backend::BackendCore& core_ref() { return core; }
    backend::BackendCore core;
  };
  // The room service records races in the back-end beside it, as the daemon's does.
  static room::RoomCoreSettings roomSettings(backend::BackendCore& records) {
    room::RoomCoreSettings s;
    s.race_records = &records;
    return s;
  }
  static backend::BackendSettings backendSettings(const std::string& key) {
    backend::BackendSettings s;
    s.ticket_key = key;
    return s;
  }

  backend::testing::TempDir dir_;
  ManualClock clock_;
  std::string key_;
  backend::SqliteStorage storage_;
  Backend backend_;
  backend::SessionTickets tickets_;
  room::RoomCore roomCore_;
  room::LocalRoomServer roomServer_;
  chat::ChatCore chatCore_;
  chat::LocalChatServer chatServer_;
  std::vector<std::unique_ptr<Phone>> phones_;
  int64_t micros_ = 0;
};

// Texts of the error consoles open on this phone.
inline std::vector<std::string> consoles(MatchWorld::Phone& p) {
  std::vector<std::string> out;
  for (auto& o : p.app->objects())
    if (auto* console = o->getComponent<ErrorFuntions>(); console && o->activeInHierarchy() && console->ErrorValue)
      out.push_back(console->ErrorValue->text);
  return out;
}

}  // namespace duelrun::testing
