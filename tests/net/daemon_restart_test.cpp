// A phone on the real services of a duelrun-server process: when the daemon is killed and
// started again on the same ports and data, the phone's room client sees the loss, the probe
// finds the back-end up, and the phone reconnects and carries on from the lobby.
#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "account/account_manager.h"
#include "content/content.h"
#include "game/scene_index.h"
#include "menus/hub.h"
#include "net/match_manager.h"
#include "platform/chat/enet_chat_client.h"
#include "platform/room/enet_room_client.h"
#include "tests/backend/backend_test_support.h"
#include "tests/backend/daemon_process.h"
#include "wiring/remote_services.h"
#include "wiring/match_services.h"

namespace duelrun {
namespace {

using backend::testing::DaemonProcess;
using States = NetworkManager::States;

// All zeros stand for a daemon that gave no usable ready line, which is why the test checks for a
// room port above 0 before it builds a phone.
struct Ports {
  int backend = 0, room = 0, chat = 0;
};

Ports portsOf(DaemonProcess& daemon) {
  // Only room_port is tested for; a line that has it is taken to carry the backend and chat ports
  // as well.
  const auto line = daemon.ready_line();
  if (!line || !line->contains("room_port")) return {};
  return {(*line)["backend_port"].get<int>(), (*line)["room_port"].get<int>(), (*line)["chat_port"].get<int>()};
}

class WallClockPhone {
 public:
  WallClockPhone(const Ports& ports, const std::filesystem::path& data) : app_(config(data)) {
    app_.log().setMinimum(engine::LogLevel::Error);
    content::install(app_);
    wiring::equipRemoteBackend(app_, "127.0.0.1", ports.backend);
    auto roomClient = std::make_shared<room::EnetRoomClient>("127.0.0.1", ports.room);
    // A borrowed pointer: the local shared pointer ends with this constructor, so the copy handed
    // to provideMatchServices has to keep the client alive.
    room_ = roomClient.get();
    wiring::provideMatchServices(app_, roomClient, std::make_shared<chat::EnetChatClient>("127.0.0.1", ports.chat));
    app_.scenes().loadNow(kBootScene);
    frame();
  }
  engine::App& app() { return app_; }
  room::RoomClient& room() { return *room_; }
  // Can be null, so toLobby tests it before reading the state.
  NetworkManager* nm() { return NetworkManager::NM(app_).get(); }
  // Runs frames in wall time until `done` holds; false after `seconds`.
  template <class Pred>
  bool until(Pred done, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the clock and before any frame, so one that already holds
    // succeeds without running a frame, and one that the last frame brought about still counts
    // after the deadline.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Touch to start, a name for the new account, and the wait for the lobby.
  bool toLobby(const std::string& name) {
    app_.find("MC/TTS")->getComponent<engine::Button>()->press();
    if (!until([&] { return app_.findWithTag("NameEditor") != nullptr; })) return false;
    engine::GameObject* editor = app_.findWithTag("NameEditor");
    editor->findChild("Frame/UserinputedName")->getComponent<engine::TextInput>()->submit(name);
    editor->findChild("Frame/Confirm")->getComponent<engine::Button>()->press();
    // Each of the two waits has its own 20 seconds, so a login may take about 40 before it fails.
    return until([&] { return !app_.findWithTag("NameEditor") && nm() && nm()->state == States::InLobby; });
  }

 private:
  void frame() {
    const auto now = std::chrono::steady_clock::now();
    // The app gets the total time since this phone was made, not the step since the last frame:
    // 1.5 s after construction it is passed 1500000.
    app_.frame(std::chrono::duration_cast<std::chrono::microseconds>(now - start_).count());
  }
  static engine::AppConfig config(const std::filesystem::path& data) {
    engine::AppConfig c;
    c.dataDir = data;
    return c;
  }
  engine::App app_;
  room::RoomClient* room_ = nullptr;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

TEST(DaemonRestart, APhoneInTheLobbyReconnectsToTheRestartedDaemonAndCanSearchAgain) {
  // Declared first so that both directories outlive the daemon and the phone that use them.
  backend::testing::TempDir serverData, phoneData;
  auto daemon = std::make_unique<DaemonProcess>(std::vector<std::string>{"--data", serverData.path().string()});
  const Ports ports = portsOf(*daemon);
  ASSERT_GT(ports.room, 0);
  WallClockPhone phone(ports, phoneData.path());
  ASSERT_TRUE(phone.toLobby("Restart1"));

  daemon->signal(SIGKILL);
  // The assignment below starts the new process before it destroys the old object, so without this
  // wait two daemons could compete for the same ports and data.
  daemon->wait_for_exit();
  daemon = std::make_unique<DaemonProcess>(std::vector<std::string>{
      "--data", serverData.path().string(), "--backend-port", std::to_string(ports.backend), "--room-port",
      std::to_string(ports.room), "--chat-port", std::to_string(ports.chat)});
  ASSERT_EQ(portsOf(*daemon).room, ports.room);

  // No frame has run since the kill, so the phone may still hold its old lobby state. Waiting for
  // the loss first keeps the next wait from passing at once on that stale state.
  ASSERT_TRUE(phone.until([&] { return phone.room().state() == room::ClientState::Disconnected; }, 15))
      << "the loss is seen within the lobby's time-out";
  ASSERT_TRUE(phone.until([&] { return phone.room().in_lobby() && phone.nm()->state == States::InLobby; }, 15));
  EXPECT_EQ(phone.app().findWithTag("Connection_error"), nullptr);

  ASSERT_TRUE(phone.app().findObjectOfType<MultiplayerUI>()->Quickmatch_btn->press());
  EXPECT_TRUE(phone.until([&] { return phone.nm()->state == States::FindingMatch; }, 10))
      << "the restarted daemon serves the search";
}

}  // namespace
}  // namespace duelrun
