// The HTTP face of the backend as any client sees it: status codes, error bodies, malformed
// requests refused before they can change anything, the health probe, TCP_NODELAY-free edges.
#include <httplib.h>

#include <gtest/gtest.h>

#include "backend_test_support.h"
#include "protocol/backend/wire_format.h"
#include "raw_http.h"

namespace duelrun::backend::testing {
namespace {

using nlohmann::json;

class HttpTransport : public ::testing::Test {
 protected:
  BackendWorld world{Transport::Http};
  httplib::Client http{"127.0.0.1", world.port()};

  struct Answer {
    int status = 0;
    json body;
  };
  Answer post(const std::string& call, const std::string& body, const std::string& ticket = "") {
    httplib::Headers headers;
    if (!ticket.empty()) headers.emplace("Authorization", "Bearer " + ticket);
    auto r = http.Post(("/backend/v1/" + call).c_str(), headers, body, "application/json");
    if (!r) return {};
    return {r->status, json::parse(r->body, nullptr, false)};
  }
  std::string login() {
    auto a = post("login_with_device_id", R"({"device_id":"device-1","create_account":true})");
    return a.body["result"]["session_ticket"].get<std::string>();
  }
  std::int64_t coins(const std::string& ticket) {
    auto a = post("get_inventory", "{}", ticket);
    return a.body["result"].value("CO", std::int64_t{0});
  }
};

TEST_F(HttpTransport, HealthAnswersGetAndHead) {
  auto get = http.Get("/health");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200);
  auto head = http.Head("/health");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
}

TEST_F(HttpTransport, MalformedRequestsGet400AndWriteNothing) {
  const std::string ticket = login();
  struct Case {
    const char* call;
    const char* body;
    const char* message_start;
  };
  const Case cases[] = {
      {"execute_function", "{not json", "Request body is not valid JSON"},
      {"execute_function", "[1,2]", "Request body must be a JSON object"},
      {"execute_function", R"({"arguments":{"TS":"100"}})", "Field \"function_name\" is missing"},
      {"execute_function", R"({"function_name":7})", "Field \"function_name\" must be a string"},
      {"execute_function", R"({"function_name":"GameOver","arguments":{"TS":100}})",
       "Function argument \"TS\" must be a string"},
      {"execute_function", R"({"function_name":"GameOver","arguments":["TS"]})",
       "Field \"arguments\" must be an object of strings"},
      {"execute_function", R"({"function_name":"GameOver","arguments":{"TS":"100"},"generate_event":"yes"})",
       "Field \"generate_event\" must be true or false"},
      {"get_leaderboard", R"({"statistic":"Player Rank","start_position":"0","max_count":10})",
       "Field \"start_position\" must be a whole number"},
      {"get_user_data", R"({"keys":"CharactersK"})", "Field \"keys\" must be a list of strings"},
      {"login_with_device_id", R"({"device_id":["x"]})", "Field \"device_id\" must be a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto a = post(c.call, c.body, ticket);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body["error"]["kind"], "BadRequest");
    EXPECT_EQ(a.body["error"]["message"].get<std::string>().rfind(c.message_start, 0), 0u) << a.body.dump();
  }
  EXPECT_EQ(coins(ticket), 0);

  auto big = post("execute_function", std::string(100 * 1024, ' '), ticket);
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.body["error"], (json{{"kind", "TooLarge"}, {"message", "Request body too large"}}));
}

TEST_F(HttpTransport, TicketProblemsGet401WithTheirOwnKinds) {
  const std::string ticket = login();
  const std::string body = R"({"function_name":"GameOver","arguments":{"TS":"5000"}})";
  auto missing = post("execute_function", body);
  EXPECT_EQ(missing.status, 401);
  EXPECT_EQ(missing.body["error"]["kind"], "Unauthorized");
  std::string tampered = ticket;
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  auto forged = post("execute_function", body, tampered);
  EXPECT_EQ(forged.status, 401);
  EXPECT_EQ(forged.body["error"]["message"], "Invalid session ticket");
  EXPECT_EQ(coins(ticket), 0);

  world.clock().advance(std::chrono::hours(24));
  auto expired = post("execute_function", body, ticket);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.body["error"], (json{{"kind", "SessionExpired"}, {"message", "Session expired"}}));
}

TEST_F(HttpTransport, ErrorKindsMapToStatuses) {
  auto not_found = post("login_with_device_id", R"({"device_id":"nobody"})");
  EXPECT_EQ(not_found.status, 404);
  EXPECT_EQ(not_found.body["error"]["message"], "User not found");
  EXPECT_EQ(post("no_such_call", "{}").status, 404);
  EXPECT_EQ(http.Get("/backend/v1/get_inventory")->status, 404);

  const std::string ticket = login();
  auto poor = post("execute_function", R"({"function_name":"UC","arguments":{"CNum":"5","Newvalue":"11001"}})", ticket);
  EXPECT_EQ(poor.status, 403);
  EXPECT_EQ(poor.body["error"]["message"], "Not enough coins");
}

TEST_F(HttpTransport, OneConnectionCarriesPipelinedRequestsAndWaitsForExpectContinue) {
  const std::string ticket = login();
  RawConnection c(world.port());
  const std::string call = "POST /backend/v1/get_inventory HTTP/1.1\r\nHost: duelrun\r\nAuthorization: Bearer " + ticket +
                           "\r\nContent-Length: 2\r\n\r\n{}";
  // Three requests in one write, the answers in order; a HEAD's answer has no body, so the
  // answer after it starts right where its headers end.
  ASSERT_TRUE(c.send_all(call + "GET /health HTTP/1.1\r\nHost: duelrun\r\n\r\n" + call));
  for (int i = 0; i < 3; ++i) {
    const auto answer = c.read_answer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, i == 1 ? "ok\n" : R"({"result":{}})");
  }
  ASSERT_TRUE(c.send_all("HEAD /health HTTP/1.1\r\nHost: duelrun\r\n\r\nGET /health HTTP/1.1\r\nHost: duelrun\r\n\r\n"));
  const auto head = c.read_answer(std::chrono::seconds(10), true);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->status, 200);
  const auto health = c.read_answer();
  ASSERT_TRUE(health.has_value());
  EXPECT_EQ(health->body, "ok\n");

  // A client that asks before sending its body gets the go-ahead, then the answer.
  const std::string body = R"({"device_id":"device-2","create_account":true})";
  ASSERT_TRUE(c.send_all("POST /backend/v1/login_with_device_id HTTP/1.1\r\nHost: duelrun\r\nExpect: 100-continue\r\n"
                         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
  const auto go_ahead = c.read_answer();
  ASSERT_TRUE(go_ahead.has_value());
  EXPECT_EQ(go_ahead->status, 100);
  ASSERT_TRUE(c.send_all(body));
  const auto created = c.read_answer();
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->status, 200);
  EXPECT_EQ(created->json()["result"]["newly_created"], true);

  // HTTP/1.0 closes after its answer unless it asks to keep the connection.
  RawConnection old(world.port());
  ASSERT_TRUE(old.send_all("GET /health HTTP/1.0\r\n\r\n"));
  ASSERT_TRUE(old.read_answer().has_value());
  EXPECT_TRUE(old.closed_by_server(std::chrono::seconds(5)));
}

TEST_F(HttpTransport, OneClientConnectionPerPhoneManyPhonesAtOnce) {
  // Phones on their own threads, each with its own kept-alive connection, writing at once.
  constexpr int kPhones = 6;
  constexpr int kRuns = 20;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < kPhones; ++i) {
    threads.emplace_back([&, i] {
      Phone p(world.new_client());
      p.sign_up("device-" + std::to_string(i));
      for (int k = 0; k < kRuns; ++k) {
        if (!p.call("GameOver", {{"TS", "100"}}).ok()) ++failures;
      }
      if (p.coins() != kRuns * 10) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace duelrun::backend::testing
