// Finding or hosting the back-end: the first window hosts it on loopback, a second
// finds it and logs in over HTTP, the host's back-end names its room and chat services, and
// when the host closes the second window's calls fail into the game's own error console. A
// port held by another program is refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "desktop/game_session.h"
#include "desktop/window_services.h"
#include "platform/backend/http_backend_client.h"
#include "platform/room/enet_room_client.h"
#include "protocol/backend/wire_format.h"
#include "script/script.h"
#include "script/ui_targets.h"

namespace duelrun::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ServiceDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("duelrun-services-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  ServiceSettings hosting() const { return {"", 0, (dir_ / "service").string()}; }
  fs::path dir_;
};

bool shows(const View& v, const std::string& name, const std::string& text = {}) {
  for (const view::WidgetView& w : v.widgets)
    if (w.name == name && (text.empty() || w.text == text)) return true;
  return false;
}

// Frames on the wall clock, as a window runs them, until `done` holds or a minute passes.
bool runUntil(GameSession& session, const std::function<bool(const View&)>& done) {
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 60s) {
    session.frame(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count(), {});
    if (done(session.view())) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST_F(ServiceDir, TheFirstHostsAndASecondFindsIt) {
  WindowServices first(hosting());
  ASSERT_TRUE(first.hosting());
  ASSERT_GT(first.port(), 0);
  EXPECT_TRUE(backendAnswers("127.0.0.1", first.port(), 1s));
  EXPECT_TRUE(fs::exists(dir_ / "service" / "backend.sqlite3"));

  WindowServices second({"", first.port(), (dir_ / "elsewhere").string()});
  EXPECT_FALSE(second.hosting());
  EXPECT_EQ(second.port(), first.port());
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere")) << "a client keeps no database";

  WindowServices remote({"127.0.0.1", first.port(), (dir_ / "elsewhere").string()});
  EXPECT_FALSE(remote.hosting()) << "--server never hosts";
}

// The hosting window's back-end names its own room and chat services, so that another window
// finds them whatever ports they took; the room service there takes the back-end's ticket.
TEST_F(ServiceDir, TheHostsBackEndNamesItsRoomAndChatServices) {
  WindowServices host(hosting());
  ASSERT_TRUE(host.hosting());
  backend::HttpBackendClientOptions options;
  options.port = host.port();
  backend::HttpBackendClient http(options);
  auto wait = [&http](const bool& done) {
    for (const auto start = std::chrono::steady_clock::now(); !done && std::chrono::steady_clock::now() - start < 10s;) {
      http.pump();
      std::this_thread::sleep_for(1ms);
    }
    return done;
  };
  bool loggedIn = false;
  http.login_with_device_id("device-w", true, [&](const backend::LoginResult&) { loggedIn = true; }, {});
  ASSERT_TRUE(wait(loggedIn));
  std::optional<backend::LobbyServices> lobby;
  bool answered = false;
  http.get_lobby_services([&](const backend::LobbyServices& l) {
                            lobby = l;
                            answered = true;
                          },
                          [&](const backend::BackendError&) { answered = true; });
  ASSERT_TRUE(wait(answered));
  ASSERT_TRUE(lobby);
  const auto room = backend::parse_host_port(lobby->room);
  const auto chat = backend::parse_host_port(lobby->chat);
  ASSERT_TRUE(room && chat) << lobby->room << " " << lobby->chat;
  EXPECT_EQ(room->host, "127.0.0.1");
  EXPECT_NE(room->port, chat->port);

  room::EnetRoomClient client(room->host, room->port);
  ASSERT_TRUE(client.connect({"duelrun", "1.05", "eu"}, http.session_ticket()));
  for (const auto start = std::chrono::steady_clock::now();
       !client.is_connected_and_ready() && std::chrono::steady_clock::now() - start < 10s;) {
    client.pump();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(client.is_connected_and_ready());
}

TEST_F(ServiceDir, APortHeldByAnotherProgramIsRefused) {
  // A listener that never answers HTTP.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(sock, 8), 0);
  socklen_t len = sizeof addr;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);

  EXPECT_FALSE(backendAnswers("127.0.0.1", port, 200ms));
  try {
    WindowServices services({"", port, (dir_ / "service").string()});
    ADD_FAILURE() << "hosted on a port another program holds";
  } catch (const SessionError& e) {
    EXPECT_NE(std::string(e.what()).find("--backend-port"), std::string::npos) << e.what();
  }
  ::close(sock);
}

TEST_F(ServiceDir, ASecondWindowPlaysOnTheHostsBackEndUntilTheHostCloses) {
  SessionSettings hostSettings;
  hostSettings.dataDir = (dir_ / "phones" / "default").string();
  auto hostServices = std::make_unique<WindowServices>(hosting());
  ASSERT_TRUE(hostServices->hosting());
  const int hostPort = hostServices->port();
  auto host = std::make_unique<GameSession>(hostSettings, std::move(hostServices));

  const fs::path script = dir_ / "client.txt";
  std::ofstream(script) << "at scene 0\n0.1 button MC/TTS\n"
                           "at scene 1\n0.3 type BasicsFunctions.UserinputedName Visitor1\n"
                           "0.4 button MC/InputNamePanel/Frame/Confirm\n";
  SessionSettings clientSettings;
  clientSettings.dataDir = (dir_ / "phones" / "second").string();
  clientSettings.scriptPath = script.string();
  auto clientServices = std::make_unique<WindowServices>(ServiceSettings{"", hostPort, (dir_ / "service").string()});
  ASSERT_FALSE(clientServices->hosting());
  GameSession client(clientSettings, std::move(clientServices));

  // The name comes back from the host's back-end, over HTTP.
  ASSERT_TRUE(runUntil(client, [](const View& v) { return v.scene == 1 && shows(v, "PlayerName", "Visitor1"); }));
  EXPECT_FALSE(shows(client.view(), "Vemi_Console_Error"));

  host.reset();
  // Opening the characters asks for the player's record, which can no longer come.
  script::Action press;
  press.verb = "button";
  press.args = {"MultiplayerUI.Character_selection_btn"};
  script::applyCommand(client.app(), press, "test");
  EXPECT_TRUE(runUntil(client, [](const View& v) { return shows(v, "Vemi_Console_Error"); }));
}

}  // namespace
}  // namespace duelrun::desktop
