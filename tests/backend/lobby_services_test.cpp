// Where phones find the room and chat services: the back-end answers only a genuine, live ticket
// of a known account, asks its locator for that player at every call and never for anyone
// else, and the addresses survive the trip through the HTTP route and client.
#include <mutex>

#include <httplib.h>

#include <gtest/gtest.h>

#include "backend_test_support.h"
#include "protocol/backend/wire_format.h"

namespace duelrun::backend::testing {
namespace {

using nlohmann::json;

// A locator that answers what the test sets and remembers whom it was asked for.
struct FakeLocator {
  std::mutex mutex;
  std::optional<LobbyServices> answer = LobbyServices{"rooms.example:4101", "[::1]:4102", {}, {}};
  std::vector<std::string> asked_for;

  LobbyServicesLocator function() {
    return [this](std::string_view player) {
      std::lock_guard lock(mutex);
      asked_for.emplace_back(player);
      return answer;
    };
  }
  std::size_t asks() {
    std::lock_guard lock(mutex);
    return asked_for.size();
  }
};

class LobbyServicesRoute : public ::testing::Test {
 protected:
  FakeLocator locator;
  const std::string key = random_bytes(32);
  BackendWorld world{Transport::Http, key, locator.function()};
  httplib::Client http{"127.0.0.1", world.port()};

  struct Answer {
    int status = 0;
    json body;
  };
  Answer ask(const std::string& ticket) {
    httplib::Headers headers;
    if (!ticket.empty()) headers.emplace("Authorization", "Bearer " + ticket);
    auto r = http.Post("/backend/v1/get_lobby_services", headers, "{}", "application/json");
    if (!r) return {};
    return {r->status, json::parse(r->body, nullptr, false)};
  }
};

TEST_F(LobbyServicesRoute, AnswersTheLocatorsAddressesForTheTicketsPlayer) {
  const auto login = world.core().login_with_device_id("device-1", true).value();
  auto a = ask(login.session_ticket);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body["result"], (json{{"room", "rooms.example:4101"}, {"chat", "[::1]:4102"}}));

  // Asked again at every call: a new answer reaches the next phone that asks.
  locator.answer = LobbyServices{"10.0.0.7:5000", "10.0.0.8:5001", {}, {}};
  a = ask(login.session_ticket);
  EXPECT_EQ(a.body["result"], (json{{"room", "10.0.0.7:5000"}, {"chat", "10.0.0.8:5001"}}));
  EXPECT_EQ(locator.asked_for, (std::vector<std::string>{login.player_id, login.player_id}));

  // No service can take players: the caller is told to try again, as for any passing outage.
  locator.answer.reset();
  a = ask(login.session_ticket);
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(a.body["error"]["kind"], "Unavailable");
}

TEST_F(LobbyServicesRoute, RefusesEveryBadTicketWithoutAskingTheLocator) {
  const auto login = world.core().login_with_device_id("device-1", true).value();
  std::string forged = login.session_ticket;
  forged.back() = forged.back() == '0' ? '1' : '0';
  // Signed with the right key, for an account this store never made.
  const std::string stranger = SessionTickets(key, std::chrono::hours(24)).issue("00000000000000ff", world.clock().now_ms());
  const struct {
    const char* what;
    std::string ticket;
  } cases[] = {{"none", ""}, {"forged", forged}, {"garbage", "not-a-ticket"}, {"unknown account", stranger}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto a = ask(c.ticket);
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(a.body["error"]["kind"], "Unauthorized");
  }
  world.clock().advance(std::chrono::hours(24));
  const auto expired = ask(login.session_ticket);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.body["error"], (json{{"kind", "SessionExpired"}, {"message", "Session expired"}}));
  EXPECT_EQ(locator.asks(), 0u);
}

TEST_F(LobbyServicesRoute, TheHttpClientDeliversTheAnswerAndTheRefusal) {
  HttpBackendClientOptions options;
  options.port = world.port();
  HttpBackendClient client(options);
  auto lobby = [&] {
    return wait_for<LobbyServices>(client, [&](auto ok, auto fail) { client.get_lobby_services(ok, fail); });
  };
  const auto before_login = lobby();
  ASSERT_FALSE(before_login.ok());
  EXPECT_EQ(before_login.error().kind, ErrorKind::Unauthorized);

  ASSERT_TRUE(wait_for<LoginResult>(client, [&](auto ok, auto fail) { client.login_with_device_id("device-2", true, ok, fail); }).ok());
  const auto answer = lobby();
  ASSERT_TRUE(answer.ok()) << describe(answer);
  EXPECT_EQ(answer.value().room, "rooms.example:4101");
  EXPECT_EQ(answer.value().chat, "[::1]:4102");
}

TEST(HostPortText, RoundTripsAndRefusesWhatIsNoAddress) {
  for (const auto& [host, port] : std::vector<std::pair<std::string, int>>{
           {"127.0.0.1", 17841}, {"game.example.org", 1}, {"::1", 65535}, {"fe80::1:2", 80}}) {
    SCOPED_TRACE(host);
    const auto back = parse_host_port(host_port_text(host, port));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->host, host);
    EXPECT_EQ(back->port, port);
  }
  EXPECT_EQ(host_port_text("::1", 4000), "[::1]:4000");
  for (const char* bad : {"", "host", "host:", ":80", "host:0", "host:65536", "host:80x", "host:-1", "::1:80", "[]:80"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_host_port(bad));
  }
}

}  // namespace
}  // namespace duelrun::backend::testing
