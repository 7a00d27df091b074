// duelrun-server tells each phone where its room and chat services are: the ports it bound
// (every one free here), at the host --advertise names or the one it listens on.
#include <gtest/gtest.h>

#include "backend_test_support.h"
#include "daemon_process.h"

namespace duelrun::backend::testing {
namespace {

TEST(Daemon, TellsPhonesTheBoundRoomAndChatPortsAtTheAdvertisedHost) {
  const struct {
    std::vector<std::string> args;
    std::string host;
  } cases[] = {
      {{}, "127.0.0.1"},
      {{"--listen", "0.0.0.0"}, "127.0.0.1"},
      {{"--advertise", "game.example.org"}, "game.example.org"},
      {{"--listen", "0.0.0.0", "--advertise", "10.1.2.3"}, "10.1.2.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    TempDir dir;
    std::vector<std::string> args{"--data", (dir.path() / "data").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    DaemonProcess daemon(args);  // every port 0
    const auto ready = daemon.ready_line();
    ASSERT_TRUE(ready && ready->contains("room_port")) << daemon.all_stderr();
    const int room = (*ready)["room_port"], chat = (*ready)["chat_port"];
    ASSERT_GT(room, 0);
    ASSERT_GT(chat, 0);
    HttpBackendClientOptions options;
    options.port = (*ready)["backend_port"];
    HttpBackendClient client(options);
    ASSERT_TRUE(wait_for<LoginResult>(client, [&](auto ok, auto fail) { client.login_with_device_id("device-1", true, ok, fail); }).ok());
    const auto lobby = wait_for<LobbyServices>(client, [&](auto ok, auto fail) { client.get_lobby_services(ok, fail); });
    ASSERT_TRUE(lobby.ok()) << describe(lobby);
    EXPECT_EQ(lobby.value().room, c.host + ":" + std::to_string(room));
    EXPECT_EQ(lobby.value().chat, c.host + ":" + std::to_string(chat));
  }
}

}  // namespace
}  // namespace duelrun::backend::testing
